#pragma once

#include "fakes/StderrCapture.h"
#include "live/Live.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace kq::test {

// Lines the process writes to standard error while it is alive; the live feed's log lines are
// read from here.
class LogCapture {
public:
    ~LogCapture();
    // The messages logged under `category` so far, without time stamp and category.
    QStringList messages(const QString& category = QStringLiteral("live"));

private:
    std::optional<fakes::StderrCapture> m_capture{std::in_place};
    QByteArray m_buffer;
};

// Holds a provider call until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { emit opened(); }
signals:
    void opened();
};

// A connection provider that counts its calls and answers as the test says.
struct FakeProvider {
    QUrl url;
    bool failing = false;
    // The expiry handed out with the n-th token (0-based).
    std::function<QDateTime(int)> expiry = [](int) { return QDateTime(); };
    Gate* gate = nullptr;
    int calls = 0;
    // Calls that have come back with their answer.
    int answered = 0;
    QList<std::chrono::seconds> validity;

    // Tokens are "token-1", "token-2", ... in call order.
    Live::ConnectionProvider provider();
};

} // namespace kq::test
