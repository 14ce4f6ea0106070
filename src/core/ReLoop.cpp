#include "core/ReLoop.h"

#include "core/CoreLogging.h"
#include "core/Libre.h"

#include <pthread.h>

#include <system_error>

namespace kq::core {

namespace {
std::once_flag libreInitOnce;
int libreInitError = 0;
} // namespace

ReLoop::~ReLoop()
{
    stop([this] { finish(); }, std::chrono::seconds(2));
}

bool ReLoop::start(const QString& name)
{
    // The caller does not wait for the thread: work posted before the loop runs is queued and
    // runs once it does. A loop that cannot start refuses later posts.
    {
        std::lock_guard lock(m_mutex);
        m_accepting = true;
    }
    try {
        m_thread = std::thread([this, name] {
            pthread_setname_np(pthread_self(), name.left(15).toUtf8().constData());
            run();
        });
    } catch (const std::system_error&) {
        std::lock_guard lock(m_mutex);
        m_accepting = false;
        return false;
    }
    return true;
}

void ReLoop::run()
{
    std::call_once(libreInitOnce, [] {
        libreInitError = libre_init();
        installLibreLogging();
    });
    struct mqueue* queue = nullptr;
    if (libreInitError != 0 || re_thread_init() != 0) {
        refuse();
        return;
    }
    if (mqueue_alloc(&queue, &ReLoop::onWakeup, this) != 0) {
        re_thread_close();
        refuse();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_loopId = std::this_thread::get_id();
        m_mqueue = queue;
        // What was posted meanwhile runs from inside the loop, where it may end it.
        if (!m_queue.empty())
            mqueue_push(m_mqueue, 0, nullptr);
    }
    re_main(nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_accepting = false;
    }
    // Functions posted while the loop ended still run, so no waiter is left hanging.
    drain();
    {
        std::lock_guard lock(m_mutex);
        m_mqueue = nullptr;
    }
    mem_deref(queue);
    re_thread_close();
}

void ReLoop::refuse()
{
    coreLog(CoreLogLevel::Error, QStringLiteral("the SIP engine could not start its loop"));
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(m_mutex);
    m_accepting = false;
    dropped.swap(m_queue);
}

void ReLoop::onWakeup(int, void*, void* arg)
{
    static_cast<ReLoop*>(arg)->drain();
}

void ReLoop::drain()
{
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                return;
            fn = std::move(m_queue.front());
            m_queue.pop_front();
        }
        fn();
    }
}

bool ReLoop::post(std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    if (!m_accepting)
        return false;
    const bool wake = m_queue.empty();
    m_queue.push_back(std::move(fn));
    // One wake-up per batch: the handler drains everything queued so far. Before the loop
    // runs there is nothing to wake; it looks at the queue when it starts.
    if (wake && m_mqueue && mqueue_push(m_mqueue, 0, nullptr) != 0) {
        m_queue.pop_back();
        return false;
    }
    return true;
}

bool ReLoop::onLoopThread() const
{
    std::lock_guard lock(m_mutex);
    return m_loopId == std::this_thread::get_id();
}

bool ReLoop::running() const
{
    std::lock_guard lock(m_mutex);
    return m_accepting;
}

void ReLoop::finish()
{
    re_cancel();
}

void ReLoop::stop(std::function<void()> shutdown, std::chrono::milliseconds limit)
{
    if (!m_thread.joinable())
        return;
    if (onLoopThread()) {
        // Stopping from a callback would join ourselves: end the loop and let the owner's
        // thread join later.
        shutdown();
        return;
    }
    (void)limit;
    if (!post(std::move(shutdown)))
        post([this] { finish(); });
    m_thread.join();
}

} // namespace kq::core
