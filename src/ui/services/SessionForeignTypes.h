#pragma once

#include "session/Avatars.h"
#include "session/CallHistory.h"
#include "session/CallHistoryModel.h"
#include "session/Calls.h"
#include "session/DirectoryStore.h"
#include "session/Profile.h"
#include "session/QueueMembershipModel.h"
#include "session/Queues.h"
#include "session/Session.h"
#include "session/Voicemail.h"
#include "session/VoicemailMessageModel.h"

#include <QtQml/qqml.h>

// The session's features as the views reach them (Session.queues, Session.voicemail, ...): named
// for the engine, never made by QML.
namespace kq::ui {

// The base of the features that report their failed actions (`error`).
struct ReportingFeatureBase {
    Q_GADGET
    QML_FOREIGN(kq::ReportingFeature)
    QML_ANONYMOUS
};

// The base of the session's list models.
struct RecordListModelBase {
    Q_GADGET
    QML_FOREIGN(kq::RecordListModel)
    QML_ANONYMOUS
};

struct DirectoryStoreForeign {
    Q_GADGET
    QML_FOREIGN(kq::DirectoryStore)
    QML_NAMED_ELEMENT(DirectoryStore)
    QML_UNCREATABLE("Owned by Session")
};

struct CallHistoryForeign {
    Q_GADGET
    QML_FOREIGN(kq::CallHistory)
    QML_NAMED_ELEMENT(CallHistory)
    QML_UNCREATABLE("Owned by Session")
};

struct CallHistoryModelForeign {
    Q_GADGET
    QML_FOREIGN(kq::CallHistoryModel)
    QML_NAMED_ELEMENT(CallHistoryModel)
    QML_UNCREATABLE("Owned by Session")
};

struct ProfileForeign {
    Q_GADGET
    QML_FOREIGN(kq::Profile)
    QML_NAMED_ELEMENT(Profile)
    QML_UNCREATABLE("Owned by Session")
};

struct QueuesForeign {
    Q_GADGET
    QML_FOREIGN(kq::Queues)
    QML_NAMED_ELEMENT(Queues)
    QML_UNCREATABLE("Owned by Session")
};

struct QueueMembershipModelForeign {
    Q_GADGET
    QML_FOREIGN(kq::QueueMembershipModel)
    QML_NAMED_ELEMENT(QueueMembershipModel)
    QML_UNCREATABLE("Owned by Session")
};

struct VoicemailForeign {
    Q_GADGET
    QML_FOREIGN(kq::Voicemail)
    QML_NAMED_ELEMENT(Voicemail)
    QML_UNCREATABLE("Owned by Session")
};

struct VoicemailMessageModelForeign {
    Q_GADGET
    QML_FOREIGN(kq::VoicemailMessageModel)
    QML_NAMED_ELEMENT(VoicemailMessageModel)
    QML_UNCREATABLE("Owned by Session")
};

struct CallsForeign {
    Q_GADGET
    QML_FOREIGN(kq::Calls)
    QML_NAMED_ELEMENT(Calls)
    QML_UNCREATABLE("Owned by Session")
};

struct AvatarsForeign {
    Q_GADGET
    QML_FOREIGN(kq::Avatars)
    QML_NAMED_ELEMENT(Avatars)
    QML_UNCREATABLE("Owned by Session")
};

// The session's states by name in QML (SessionState.SignedIn), with the values of
// Session::State. Named apart from the Session singleton (one name per C++ type keeps qmllint's
// view of the module unambiguous).
namespace SessionStateEnum {
Q_NAMESPACE
QML_NAMED_ELEMENT(SessionState)
using S = kq::Session::State;
enum State {
    Loading = int(S::Loading),
    SignedOut = int(S::SignedOut),
    SigningIn = int(S::SigningIn),
    SignedIn = int(S::SignedIn)
};
Q_ENUM_NS(State)
} // namespace SessionStateEnum

} // namespace kq::ui
