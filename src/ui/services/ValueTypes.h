#pragma once

#include "data/Me.h"
#include "live/Conference.h"
#include "telephony/PhoneActiveCall.h"
#include "telephony/PhoneContacts.h"
#include "telephony/PhoneLiveStatistics.h"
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

// The signed-in user as Session.me hands it out.
struct MeValue {
    Q_GADGET
    QML_FOREIGN(kq::Me)
    QML_VALUE_TYPE(me)
};

struct PhoneLiveStatisticsValue {
    Q_GADGET
    QML_FOREIGN(kq::PhoneLiveStatistics)
    QML_VALUE_TYPE(phoneLiveStatistics)
};

// The followed conference as Live.conference hands it out.
struct LiveConferenceValue {
    Q_GADGET
    QML_FOREIGN(kq::live::Conference)
    QML_VALUE_TYPE(liveConference)
};

} // namespace kq::ui
