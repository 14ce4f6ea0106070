#include "core/ReLoop.h"

#include "core/CoreLogging.h"
#include "core/Libre.h"

#include <pthread.h>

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
    std::call_once(libreInitOnce, [] {
        libreInitError = libre_init();
        installLibreLogging();
    });
    if (libreInitError != 0)
        return false;
    std::promise<bool> ready;
    auto started = ready.get_future();
    m_thread = std::thread([this, p = std::move(ready), name]() mutable {
        pthread_setname_np(pthread_self(), name.left(15).toUtf8().constData());
        run(std::move(p));
    });
    if (!started.get()) {
        m_thread.join();
        return false;
    }
    return true;
}

void ReLoop::run(std::promise<bool> ready)
{
    if (re_thread_init() != 0) {
        ready.set_value(false);
        return;
    }
    if (mqueue_alloc(&m_mqueue, &ReLoop::onWakeup, this) != 0) {
        re_thread_close();
        ready.set_value(false);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_loopId = std::this_thread::get_id();
        m_accepting = true;
    }
    ready.set_value(true);
    re_main(nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_accepting = false;
    }
    // Functions posted while the loop ended still run, so no waiter is left hanging.
    drain();
    m_mqueue = static_cast<struct mqueue*>(mem_deref(m_mqueue));
    re_thread_close();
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
    // One wake-up per batch: the handler drains everything queued so far.
    if (wake && mqueue_push(m_mqueue, 0, nullptr) != 0) {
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
