#pragma once

#include "data/Me.h"
#include "live/Conference.h"
#include "live/GroupRinging.h"
#include "live/Leg.h"
#include "live/Named.h"
#include "live/Party.h"
#include "live/Quality.h"
#include "live/QueueBoard.h"
#include "live/Stamp.h"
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

// The call's states by name in QML (PhoneActiveCall.Connected), beside the value type. Named
// apart from it (one name per C++ type keeps qmllint's view of the module unambiguous), with
// the values taken from it.
namespace PhoneActiveCallStatus {
Q_NAMESPACE
QML_NAMED_ELEMENT(PhoneActiveCall)
using S = kq::PhoneActiveCall::Status;
enum Status {
    Calling = int(S::Calling),
    Ringing = int(S::Ringing),
    Incoming = int(S::Incoming),
    Connected = int(S::Connected)
};
Q_ENUM_NS(Status)
} // namespace PhoneActiveCallStatus

struct PhoneRegistrationValue {
    Q_GADGET
    QML_FOREIGN(kq::PhoneRegistration)
    QML_VALUE_TYPE(phoneRegistration)
};

// The registration's kinds by name in QML (PhoneRegistration.Registered), as above.
namespace PhoneRegistrationKind {
Q_NAMESPACE
QML_NAMED_ELEMENT(PhoneRegistration)
using K = kq::PhoneRegistration::Kind;
enum Kind {
    Failed = int(K::Failed),
    Off = int(K::Off),
    Registering = int(K::Registering),
    Registered = int(K::Registered)
};
Q_ENUM_NS(Kind)
} // namespace PhoneRegistrationKind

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

// The live feed's records that Live hands out in lists (boards, legs): named so that views and
// qmllint know the lists' element types.
struct LiveQueueBoardValue {
    Q_GADGET
    QML_FOREIGN(kq::live::QueueBoard)
    QML_VALUE_TYPE(liveQueueBoard)
};

struct LiveQueueBoardWaitingValue {
    Q_GADGET
    QML_FOREIGN(kq::live::QueueBoardWaiting)
    QML_VALUE_TYPE(liveQueueBoardWaiting)
};

struct LiveQueueBoardAgentValue {
    Q_GADGET
    QML_FOREIGN(kq::live::QueueBoardAgent)
    QML_VALUE_TYPE(liveQueueBoardAgent)
};

struct LiveGroupRingingValue {
    Q_GADGET
    QML_FOREIGN(kq::live::GroupRinging)
    QML_VALUE_TYPE(liveGroupRinging)
};

struct LiveNamedValue {
    Q_GADGET
    QML_FOREIGN(kq::live::Named)
    QML_VALUE_TYPE(liveNamed)
};

struct LiveStampValue {
    Q_GADGET
    QML_FOREIGN(kq::live::Stamp)
    QML_VALUE_TYPE(liveStamp)
};

struct LiveLegValue {
    Q_GADGET
    QML_FOREIGN(kq::live::Leg)
    QML_VALUE_TYPE(liveLeg)
};

struct LivePartyValue {
    Q_GADGET
    QML_FOREIGN(kq::live::Party)
    QML_VALUE_TYPE(liveParty)
};

struct LiveQualityValue {
    Q_GADGET
    QML_FOREIGN(kq::live::Quality)
    QML_VALUE_TYPE(liveQuality)
};

} // namespace kq::ui
