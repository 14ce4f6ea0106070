#pragma once

#include <coroutine>
#include <utility>

namespace kq::live {

// Lets one coroutine wait until something it watches may have changed. Whoever changes it calls
// notify(), which resumes the waiter at once; a notify with nobody waiting is kept for the next
// wait. Waiters re-check their conditions in a loop, so spurious wake-ups are harmless.
class Wake {
public:
    struct Awaiter {
        Wake& wake;
        bool await_ready() const noexcept { return std::exchange(wake.m_pending, false); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { wake.m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{*this}; }
    void notify()
    {
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume(); // may destroy this Wake: nothing of it is touched afterwards
        else
            m_pending = true;
    }

private:
    std::coroutine_handle<> m_waiter;
    bool m_pending = false;
};

} // namespace kq::live
