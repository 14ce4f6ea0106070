#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace kq {

// Rings for an incoming call: the sound at once, then again every 2.5 s until stopped.
class Ringer : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds interval{2500};

    // What schedules the repeats; tests drive one by hand instead of waiting.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void start(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
        virtual void stop() = 0;
    };

    // `play` plays the ring sound once; `timer` defaults to a QTimer on this thread.
    explicit Ringer(std::function<void()> play, std::unique_ptr<Timer> timer = nullptr,
                    QObject* parent = nullptr);
    ~Ringer() override;

    // Does nothing while already ringing.
    void start();
    void stop();
    bool isRinging() const { return m_ringing; }

private:
    std::function<void()> m_play;
    std::unique_ptr<Timer> m_timer;
    bool m_ringing = false;
};

} // namespace kq
