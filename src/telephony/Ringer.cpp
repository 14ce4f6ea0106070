/*
 * Plays the ring sound once on start, then lets a Timer repeat it every interval until stop. The
 * timer is either supplied or a QTimer-backed default, and the ringing flag makes repeated starts
 * and stops do nothing.
 */
#include "telephony/Ringer.h"

#include <QTimer>

namespace kq {

namespace {

class QtTimer : public Ringer::Timer {
public:
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override
    {
        // Drops the previous tick, so a timer restarted after stop never calls two ticks per
        // timeout.
        QObject::disconnect(m_connection);
        m_connection = QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
        m_timer.start(interval);
    }
    void stop() override
    {
        m_timer.stop();
        QObject::disconnect(m_connection);
    }

private:
    QTimer m_timer;
    QMetaObject::Connection m_connection;
};

} // namespace

Ringer::Ringer(std::function<void()> play, std::unique_ptr<Timer> timer, QObject* parent)
    : QObject(parent), m_play(std::move(play)),
      m_timer(timer ? std::move(timer) : std::make_unique<QtTimer>())
{}

// Stops the timer while the ringer still owns it.
Ringer::~Ringer()
{
    stop();
}

void Ringer::start()
{
    if (m_ringing)
        return;
    m_ringing = true;
    if (m_play)
        m_play();
    // The tick holds only the sound, not the ringer.
    m_timer->start(interval, [play = m_play] {
        if (play)
            play();
    });
}

void Ringer::stop()
{
    if (!m_ringing)
        return;
    m_ringing = false;
    m_timer->stop();
}

} // namespace kq
