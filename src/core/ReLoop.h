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
    ReLoop() = default;
    ~ReLoop();
    ReLoop(const ReLoop&) = delete;
    ReLoop& operator=(const ReLoop&) = delete;

    // Starts the thread without waiting for it; posts are queued until its loop runs. False
    // only when no thread could be made; a loop that fails to start refuses later posts.
    bool start(const QString& name);
    // Runs `shutdown` on the loop (it calls finish() when done), then joins the thread. Later
    // posts are refused. Safe to call twice.
    void stop(std::function<void()> shutdown, std::chrono::milliseconds limit);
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

private:
    void run();
    void refuse(); // the loop could not start: drop what was queued
    void drain();
    static void onWakeup(int id, void* data, void* arg);

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    struct mqueue* m_mqueue = nullptr; // under m_mutex; set while the loop runs
    bool m_accepting = false;
    std::thread::id m_loopId;
    std::function<void()> m_shutdown;
};

} // namespace kq::core
