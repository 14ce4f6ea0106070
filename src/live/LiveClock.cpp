#include "live/LiveClock.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

namespace kq {

namespace {

// A timerfd on CLOCK_BOOTTIME: unlike Qt's timers (CLOCK_MONOTONIC) it counts suspended time,
// so a back-off or a token refresh that falls due during a sleep fires on wake-up.
class BootTimer final : public LiveClock::Timer {
public:
    BootTimer(std::chrono::milliseconds delay, std::function<void()> fire)
    {
        m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd < 0)
            m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        // A zero it_value would disarm the timer; a due timer fires after one nanosecond.
        const auto ns = std::max<long long>(1, std::chrono::nanoseconds(delay).count());
        itimerspec spec{};
        spec.it_value.tv_sec = ns / 1000000000;
        spec.it_value.tv_nsec = ns % 1000000000;
        ::timerfd_settime(m_fd, 0, &spec, nullptr);
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this, fire = std::move(fire)] {
                             quint64 expirations = 0;
                             [[maybe_unused]] auto n =
                                 ::read(m_fd, &expirations, sizeof expirations);
                             m_notifier->setEnabled(false);
                             // May destroy this timer: nothing of it is touched afterwards.
                             fire();
                         });
    }
    ~BootTimer() override
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

class SystemClock final : public LiveClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<Timer> schedule(std::chrono::milliseconds delay,
                                    std::function<void()> fire) override
    {
        return std::make_unique<BootTimer>(delay, std::move(fire));
    }
};

} // namespace

std::shared_ptr<LiveClock> LiveClock::system()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace kq
