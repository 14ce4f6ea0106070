#pragma once

#include "telephony/PhoneActiveCall.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kq::fakes {

// Phone's call records made from QML for the views' tests and pictures, which cannot build a
// phoneActiveCall value themselves on this Qt.
class CallValues : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // A call with the fields given (remote, remoteName, incoming, status, connectedAt, muted,
    // held, transferring); the others as a new outgoing call has them. A remoteName or
    // connectedAt that is empty or invalid, or hasRemoteName / hasConnectedAt false, leaves it
    // absent.
    Q_INVOKABLE kq::PhoneActiveCall call(const QVariantMap& fields) const;
};

} // namespace kq::fakes
