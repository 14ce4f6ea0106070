/*
 * Builds one PhoneActiveCall from a QML map, reading each field by name; a key that is missing
 * keeps the default of a new outgoing call.
 */
#include "CallValues.h"

namespace kq::fakes {

PhoneActiveCall CallValues::call(const QVariantMap& fields) const
{
    PhoneActiveCall call;
    // A missing or malformed uuid string gives a null QUuid.
    call.uuid = QUuid::fromString(fields.value(QStringLiteral("uuid")).toString());
    call.remote = fields.value(QStringLiteral("remote")).toString();
    const QString name = fields.value(QStringLiteral("remoteName")).toString();
    // hasRemoteName defaults to true, so a non-empty remoteName is set unless the map gives
    // hasRemoteName false.
    if (!name.isEmpty() && fields.value(QStringLiteral("hasRemoteName"), true).toBool())
        call.remoteName = name;
    call.incoming = fields.value(QStringLiteral("incoming")).toBool();
    // A missing status falls back to Calling; a given int goes straight into the enum, so QML
    // passes the enumerator's number.
    call.status = PhoneActiveCall::Status(
        fields.value(QStringLiteral("status"), int(PhoneActiveCall::Status::Calling)).toInt());
    const QDateTime connectedAt = fields.value(QStringLiteral("connectedAt")).toDateTime();
    // As with remoteName: a valid date is kept unless hasConnectedAt is false.
    if (connectedAt.isValid() && fields.value(QStringLiteral("hasConnectedAt"), true).toBool())
        call.connectedAt = connectedAt;
    call.muted = fields.value(QStringLiteral("muted")).toBool();
    call.held = fields.value(QStringLiteral("held")).toBool();
    call.transferring = fields.value(QStringLiteral("transferring")).toBool();
    return call;
}

} // namespace kq::fakes
