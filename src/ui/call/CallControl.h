#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kq {
class Phone;
}

namespace kq::ui {

// The call window's actions on Phone's active call. Each finds the active call again when it
// runs and does nothing without one; `callId` names the active call, so a view can tell when
// another call took its place.
class CallControl : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString callId READ callId NOTIFY callIdChanged)

public:
    // The app's Phone (Palvox.Services), or the one given.
    explicit CallControl(QObject* parent = nullptr);
    explicit CallControl(Phone* phone, QObject* parent = nullptr);

    QString callId() const { return m_callId; }

    Q_INVOKABLE void hangUp();
    Q_INVOKABLE void toggleMute();
    // Whether every tone went out; false without a call.
    Q_INVOKABLE bool sendDigits(const QString& digits);

signals:
    void callIdChanged();

private:
    void follow();

    Phone* m_phone = nullptr;
    QString m_callId;
};

} // namespace kq::ui
