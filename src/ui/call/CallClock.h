#pragma once

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kq::ui {

// The time a call's status counts against. Left alone it follows the wall clock, ticking once
// a second while someone counts on it (`ticking`); set `now` and it stays at the time it is
// given, so a test shows any elapsed time without waiting for it.
class CallClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QDateTime now READ now WRITE setNow NOTIFY nowChanged)

public:
    explicit CallClock(QObject* parent = nullptr);

    QDateTime now() const;
    // Stops following the wall clock; from here on the time moves only when it is set.
    void setNow(const QDateTime& now);
    bool isSet() const { return m_set.isValid(); }

    // Whether a status counts on the clock; a set clock never ticks.
    void setTicking(bool ticking);

signals:
    void nowChanged();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QDateTime m_set;
    int m_timer = 0;
};

} // namespace kq::ui
