#include "core/ReLoop.h"

#include "core/CoreLogging.h"
#include "core/Libre.h"

#include <pthread.h>

#include <atomic>
#include <system_error>
#include <vector>

namespace kq::core {

namespace {
std::once_flag libreInitOnce;
int libreInitError = 0;
} // namespace

struct ReLoop::State {
    mutable std::mutex mutex;
    std::deque<std::function<void()>> queue;
    struct mqueue* mqueue = nullptr; // under mutex; set while the loop runs
    bool accepting = false;
    std::thread::id loopId;
    std::function<void()> atEnd;
    std::shared_ptr<void> keepAlive; // loop thread, once stopSoon() handed it over
    std::atomic<bool> done{false};

    void refuse();
    void drain();
};

namespace {

void runLoop(const std::shared_ptr<ReLoop::State>& state);

void onWakeup(int, void*, void* arg)
{
    static_cast<ReLoop::State*>(arg)->drain();
}

// Loop threads stopped without waiting, joined once done (or at exit).
class StoppedLoops {
public:
    ~StoppedLoops() { joinAll(); }
    void add(std::thread thread, std::shared_ptr<ReLoop::State> state)
    {
        std::vector<Entry> finished;
        {
            std::lock_guard lock(m_mutex);
            // Those whose thread has returned are joined now, in passing.
            for (auto it = m_entries.begin(); it != m_entries.end();) {
                if (it->state->done && it->thread.get_id() != std::this_thread::get_id()) {
                    finished.push_back(std::move(*it));
                    it = m_entries.erase(it);
                } else {
                    ++it;
                }
            }
            m_entries.push_back({std::move(thread), std::move(state)});
        }
        for (Entry& e : finished)
            e.thread.join();
    }
    void joinAll()
    {
        for (;;) {
            std::vector<Entry> entries;
            {
                std::lock_guard lock(m_mutex);
                entries.swap(m_entries);
            }
            if (entries.empty())
                return;
            for (Entry& e : entries) {
                if (e.thread.get_id() == std::this_thread::get_id())
                    e.thread.detach();
                else
                    e.thread.join();
            }
        }
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<ReLoop::State> state;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

StoppedLoops& stoppedLoops()
{
    static StoppedLoops loops;
    return loops;
}

void runLoop(const std::shared_ptr<ReLoop::State>& state)
{
    std::call_once(libreInitOnce, [] {
        libreInitError = libre_init();
        installLibreLogging();
    });
    struct mqueue* queue = nullptr;
    if (libreInitError != 0 || re_thread_init() != 0) {
        state->refuse();
        state->done = true;
        return;
    }
    if (mqueue_alloc(&queue, &onWakeup, state.get()) != 0) {
        re_thread_close();
        state->refuse();
        state->done = true;
        return;
    }
    {
        std::lock_guard lock(state->mutex);
        state->loopId = std::this_thread::get_id();
        state->mqueue = queue;
        // What was posted meanwhile runs from inside the loop, where it may end it.
        if (!state->queue.empty())
            mqueue_push(state->mqueue, 0, nullptr);
    }
    re_main(nullptr);
    {
        std::lock_guard lock(state->mutex);
        state->accepting = false;
    }
    // Functions posted while the loop ended still run, so no waiter is left hanging.
    state->drain();
    if (state->atEnd)
        state->atEnd();
    state->atEnd = nullptr;
    {
        std::lock_guard lock(state->mutex);
        state->mqueue = nullptr;
    }
    mem_deref(queue);
    re_thread_close();
    // The owner may go with this; the state stays, held by the caller.
    state->keepAlive.reset();
    state->done = true;
}

} // namespace

ReLoop::ReLoop() : m_state(std::make_shared<State>()) {}

ReLoop::~ReLoop()
{
    if (!m_thread.joinable())
        return;
    if (onLoopThread()) {
        // The last owner let go on the loop thread itself (a keep-alive of stopSoon(), after
        // the loop ended): the thread is joined later.
        stoppedLoops().add(std::move(m_thread), m_state);
        return;
    }
    stop([this] { finish(); });
}

bool ReLoop::start(const QString& name, std::function<void()> atEnd)
{
    // The caller does not wait for the thread: work posted before the loop runs is queued and
    // runs once it does. A loop that cannot start refuses later posts.
    {
        std::lock_guard lock(m_state->mutex);
        m_state->accepting = true;
        m_state->atEnd = std::move(atEnd);
    }
    try {
        m_thread = std::thread([state = m_state, name] {
            pthread_setname_np(pthread_self(), name.left(15).toUtf8().constData());
            runLoop(state);
        });
    } catch (const std::system_error&) {
        std::lock_guard lock(m_state->mutex);
        m_state->accepting = false;
        return false;
    }
    return true;
}

void ReLoop::State::refuse()
{
    coreLog(CoreLogLevel::Error, QStringLiteral("the SIP engine could not start its loop"));
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex);
    accepting = false;
    dropped.swap(queue);
}

void ReLoop::State::drain()
{
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex);
            if (queue.empty())
                return;
            fn = std::move(queue.front());
            queue.pop_front();
        }
        fn();
    }
}

bool ReLoop::post(std::function<void()> fn)
{
    State& s = *m_state;
    std::lock_guard lock(s.mutex);
    if (!s.accepting)
        return false;
    const bool wake = s.queue.empty();
    s.queue.push_back(std::move(fn));
    // One wake-up per batch: the handler drains everything queued so far. Before the loop
    // runs there is nothing to wake; it looks at the queue when it starts.
    if (wake && s.mqueue && mqueue_push(s.mqueue, 0, nullptr) != 0) {
        s.queue.pop_back();
        return false;
    }
    return true;
}

bool ReLoop::onLoopThread() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->loopId == std::this_thread::get_id();
}

bool ReLoop::running() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->accepting;
}

void ReLoop::finish()
{
    re_cancel();
}

bool ReLoop::handOver(std::function<void()> shutdown)
{
    if (!m_thread.joinable())
        return false;
    if (onLoopThread()) {
        // Stopping from a callback would join ourselves: end the loop and let the owner's
        // thread join later.
        shutdown();
        return true;
    }
    if (!post(std::move(shutdown)))
        post([this] { finish(); });
    return true;
}

void ReLoop::stop(std::function<void()> shutdown)
{
    if (!handOver(std::move(shutdown)) || onLoopThread())
        return;
    m_thread.join();
}

void ReLoop::stopSoon(std::function<void()> shutdown, std::shared_ptr<void> keepAlive)
{
    if (!m_thread.joinable())
        return;
    {
        // A loop that ended already lets go of nothing more.
        std::lock_guard lock(m_state->mutex);
        if (m_state->accepting)
            m_state->keepAlive = std::move(keepAlive);
    }
    handOver(std::move(shutdown));
    if (!onLoopThread())
        stoppedLoops().add(std::move(m_thread), m_state);
}

void ReLoop::joinStopped()
{
    stoppedLoops().joinAll();
}

} // namespace kq::core
