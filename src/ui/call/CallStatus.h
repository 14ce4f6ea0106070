#pragma once

#include "telephony/PhoneActiveCall.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The call's states for QML (`CallStatus.Incoming`), compared with a call's `status`. The
// record's own enum cannot be named from QML: its type is a value type with a lower-case name.
namespace kq::ui::CallStatus {
Q_NAMESPACE
QML_ELEMENT

using Status = PhoneActiveCall::Status;
enum Value {
    Calling = int(Status::Calling),
    Ringing = int(Status::Ringing),
    Incoming = int(Status::Incoming),
    Connected = int(Status::Connected),
};
Q_ENUM_NS(Value)

} // namespace kq::ui::CallStatus
