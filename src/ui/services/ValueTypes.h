#pragma once

#include "telephony/PhoneActiveCall.h"
#include "telephony/PhoneContacts.h"
#include "telephony/PhoneRegistration.h"

#include <QtQml/qqml.h>

// The domain records the singletons hand out, as QML value types.
namespace kq::ui {

struct PhoneActiveCallValue {
    Q_GADGET
    QML_FOREIGN(kq::PhoneActiveCall)
    QML_VALUE_TYPE(phoneActiveCall)
};

struct PhoneRegistrationValue {
    Q_GADGET
    QML_FOREIGN(kq::PhoneRegistration)
    QML_VALUE_TYPE(phoneRegistration)
};

struct PhoneContactsPersonValue {
    Q_GADGET
    QML_FOREIGN(kq::PhoneContactsPerson)
    QML_VALUE_TYPE(phoneContactsPerson)
};

} // namespace kq::ui
