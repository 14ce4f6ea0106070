#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace kq {

// One of the app's helper programs, spoken to in frames (HelperFrames.h) over pipes on its stdin
// and stdout. The first request starts it; a helper that has ended meanwhile (idle, crashed,
// killed) is started again by the next. A helper that ends by itself is reaped as it ends, by
// the application's event loop, so that no ended helper stays behind as a zombie. Not
// thread-safe: its owner serialises the calls.
class HelperProcess {
public:
    // `program` is the helper's file; `what` names it in messages ("address book" gives "the
    // address book helper did not start: ..."); `timeout` bounds the wait for each answer.
    HelperProcess(QString program, QString what, std::chrono::milliseconds timeout);
    // Closes the helper's stdin and stops it.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Writes `request` and returns the helper's answer, once `read` (which gives nullopt for a
    // frame that is not the answer) has read it. After a failure, nullopt, with the reason
    // logged and in error(), and the helper stopped.
    template <typename Read>
    auto call(const QByteArray& request, Read&& read) -> decltype(read(QByteArray()))
    {
        decltype(read(QByteArray())) answer;
        run(request, [&](const QByteArray& frame) {
            answer = read(frame);
            return answer.has_value();
        });
        return answer;
    }

    // The reason of the last failure.
    QString error() const { return m_error; }

    // The parts of a call, for an owner that waits for the answer on its event loop instead.
    // ready() starts the helper unless one runs (one that has ended meanwhile is reaped first);
    // false, with the reason logged, when it could not start.
    bool ready();
    // Writes a request frame to the helper; false when it has exited.
    bool send(const QByteArray& request);
    // The helper's stdout, where the answers come; -1 when none runs.
    int answers() const { return m_answers; }
    // Ends the helper; its wait status, or -1 when none ran.
    int stop();
    // Logs the reason and keeps it for error().
    void fail(const QString& reason);

private:
    // Writes `request` and hands the answer frame to `accept`, which says whether it read it.
    bool run(const QByteArray& request, const std::function<bool(const QByteArray&)>& accept);
    bool start();

    // The running helper, shared with whatever reaps it.
    struct Child;

    QString m_program;
    QString m_what;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<Child> m_child;
    int m_requests = -1; // the helper's stdin
    int m_answers = -1;  // the helper's stdout
    QString m_error;
};

} // namespace kq
