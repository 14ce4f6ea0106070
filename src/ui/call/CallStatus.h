#pragma once

#include "telephony/PhoneActiveCall.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kq::ui {

class CallClock;

// One call's state in a few words, or the time since it was answered: the words the call
// window's status line and the tray panel's call card both show. The first matching rule wins:
// "Calling…", "Ringing…", "Incoming call"; once connected "Transferring…", "On hold", then the
// elapsed time (empty until the call has a connect time). Without a call, empty.
class CallStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kq::PhoneActiveCall call READ call WRITE setCall NOTIFY callChanged)
    Q_PROPERTY(bool hasCall READ hasCall WRITE setHasCall NOTIFY callChanged)
    // Whether the words are on screen; the time counts only while they are.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // The clock the time counts against; the wall clock when none is given.
    Q_PROPERTY(kq::ui::CallClock* clock READ clock WRITE setClock NOTIFY clockChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    // Whether the text is the elapsed time (and changes every second).
    Q_PROPERTY(bool counting READ counting NOTIFY callChanged)

public:
    explicit CallStatus(QObject* parent = nullptr);

    PhoneActiveCall call() const { return m_call; }
    void setCall(const PhoneActiveCall& call);
    bool hasCall() const { return m_hasCall; }
    void setHasCall(bool hasCall);
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    CallClock* clock() const;
    void setClock(CallClock* clock);

    QString text() const { return m_text; }
    bool counting() const;

    // The words for `call` at `now`.
    static QString textFor(const PhoneActiveCall& call, const QDateTime& now);

signals:
    void callChanged();
    void shownChanged();
    void clockChanged();
    void textChanged();

private:
    void update();
    void follow(CallClock* clock);

    PhoneActiveCall m_call;
    bool m_hasCall = true;
    bool m_shown = true;
    CallClock* m_ownClock = nullptr;
    QPointer<CallClock> m_clock;
    QString m_text;
};

} // namespace kq::ui
