#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kq {

// A screen's clock (milliseconds since 1970) as one part of the screen sees it: `now` follows
// `time` while the part is `shown` (on screen) and keeps its last value while not, so that
// whatever is bound to it (a waiting time's text) is left alone off screen; back on screen it
// takes the time at once. The first time given is taken wherever the part is. In C++: a screen holds one for each waiting caller it has made, and
// each sees every tick.
class ShownTime : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double time READ time WRITE setTime NOTIFY timeChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(double now READ now NOTIFY nowChanged)

public:
    using QObject::QObject;

    double time() const { return m_time; }
    void setTime(double time);
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    double now() const { return m_now; }

signals:
    void timeChanged();
    void shownChanged();
    void nowChanged();

private:
    void follow();

    double m_time = 0;
    bool m_shown = true;
    double m_now = 0;
    bool m_timed = false; // `now` holds a time given
};

} // namespace kq
