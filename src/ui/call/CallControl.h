#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kq {
class Live;
class Phone;
} // namespace kq

namespace kq::ui {

// The call window's actions on Phone's active call, and what the live feed says about it. Each
// action finds the active call again when it runs and does nothing without one; `callId` names
// the active call, so a view can tell when another call took its place.
class CallControl : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString callId READ callId NOTIFY callIdChanged)
    // The live feed's level of the followed call (a CallStats level), when it has one.
    Q_PROPERTY(bool hasCallQuality READ hasCallQuality NOTIFY liveCallChanged)
    Q_PROPERTY(int callQuality READ callQuality NOTIFY liveCallChanged)
    // The followed call's legs, for the statistics panel.
    Q_PROPERTY(QVariant legs READ legs NOTIFY legsChanged)

public:
    // The app's Phone and Live (Palvox.Services), or the ones given.
    explicit CallControl(QObject* parent = nullptr);
    CallControl(Phone* phone, Live* live, QObject* parent = nullptr);

    QString callId() const { return m_callId; }
    bool hasCallQuality() const;
    int callQuality() const;
    QVariant legs() const;

    Q_INVOKABLE void hangUp();
    Q_INVOKABLE void toggleMute();
    // Whether every tone went out; false without a call.
    Q_INVOKABLE bool sendDigits(const QString& digits);

signals:
    void callIdChanged();
    void liveCallChanged();
    void legsChanged();

private:
    void follow();

    Phone* m_phone = nullptr;
    Live* m_live = nullptr;
    QString m_callId;
};

} // namespace kq::ui
