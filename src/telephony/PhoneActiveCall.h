#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace kq {

// One live call as the call screens show it (Phone::ActiveCall).
struct PhoneActiveCall {
    Q_GADGET
    Q_PROPERTY(QUuid uuid MEMBER uuid)
    Q_PROPERTY(QString remote MEMBER remote)
    Q_PROPERTY(QVariant remoteName READ remoteNameValue) // a text, or undefined
    Q_PROPERTY(bool incoming MEMBER incoming)
    Q_PROPERTY(Status status MEMBER status)
    Q_PROPERTY(QVariant connectedAt READ connectedAtValue) // a date, or undefined
    Q_PROPERTY(bool muted MEMBER muted)
    Q_PROPERTY(bool held MEMBER held)
    Q_PROPERTY(bool transferring MEMBER transferring)
public:
    enum class Status { Calling, Ringing, Incoming, Connected };
    Q_ENUM(Status)

    QUuid uuid;     // local identity: key of the core call, id of the call-list entry
    QString remote; // the number as dialled, or the core's remote party
    std::optional<QString> remoteName;
    bool incoming = false;
    Status status = Status::Calling;
    std::optional<QDateTime> connectedAt; // the first connect
    bool muted = false;                   // set by the mute control only
    bool held = false;                    // as the core reports
    bool transferring = false;            // as the core reports

    QVariant remoteNameValue() const { return remoteName ? QVariant(*remoteName) : QVariant(); }
    QVariant connectedAtValue() const { return connectedAt ? QVariant(*connectedAt) : QVariant(); }
    bool operator==(const PhoneActiveCall&) const = default;
};

} // namespace kq
