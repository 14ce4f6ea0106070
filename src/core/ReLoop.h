#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

struct mqueue;

namespace kq::core {

// The one thread that runs libre's event loop and owns every libre object created on it. Other
// threads hand it work as posted functions; libre's objects are never touched from outside.
class ReLoop {
public:
    ReLoop();
    // Ends a loop still running and waits for it; on the loop's own thread (its owner let go
    // there) the thread is left to finish and is joined later.
    ~ReLoop();
    ReLoop(const ReLoop&) = delete;
    ReLoop& operator=(const ReLoop&) = delete;

    // Starts the thread without waiting for it; posts are queued until its loop runs. False
    // only when no thread could be made; a loop that fails to start refuses later posts.
    // `atEnd` runs on the loop thread once the loop has ended, whatever ended it, before the
    // thread lets go of libre: the owner frees there what it still holds.
    bool start(const QString& name, std::function<void()> atEnd = {});
    // Runs `shutdown` on the loop (it calls finish() when done), then joins the thread. Later
    // posts are refused. Safe to call twice.
    void stop(std::function<void()> shutdown);
    // The same without waiting: `keepAlive` is held until the thread is done, and the thread is
    // joined by a later stop or by joinStopped().
    void stopSoon(std::function<void()> shutdown, std::shared_ptr<void> keepAlive);
    // Waits for every loop stopped with stopSoon(); for a clean exit.
    static void joinStopped();
    // Ends the loop from inside it; used by the shutdown function.
    void finish();

    // Queues fn to run on the loop thread, in order; false when the loop no longer runs.
    bool post(std::function<void()> fn);
    bool onLoopThread() const;
    bool running() const;

    // Runs fn on the loop thread and waits for its result; nullopt when the loop is gone or did
    // not answer within `limit`. Exceptions of fn reach the caller.
    template <typename T>
    std::optional<T> invoke(std::function<T()> fn,
                            std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        if (onLoopThread())
            return fn();
        auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
        auto result = task->get_future();
        if (!post([task] { (*task)(); }))
            return std::nullopt;
        if (result.wait_for(limit) != std::future_status::ready)
            return std::nullopt;
        return result.get();
    }

    struct State; // shared with the thread, which may outlive this object

private:
    bool handOver(std::function<void()> shutdown); // false: no thread to stop

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace kq::core
