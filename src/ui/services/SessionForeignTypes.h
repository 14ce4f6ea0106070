#pragma once

#include "session/Avatars.h"
#include "session/CallHistory.h"
#include "session/CallHistoryModel.h"
#include "session/Calls.h"
#include "session/DirectoryStore.h"
#include "session/Profile.h"
#include "session/QueueMembershipModel.h"
#include "session/Queues.h"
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

struct DirectoryStorePart {
    Q_GADGET
    QML_FOREIGN(kq::DirectoryStore)
    QML_NAMED_ELEMENT(DirectoryStore)
    QML_UNCREATABLE("Owned by Session")
};

struct CallHistoryPart {
    Q_GADGET
    QML_FOREIGN(kq::CallHistory)
    QML_NAMED_ELEMENT(CallHistory)
    QML_UNCREATABLE("Owned by Session")
};

struct CallHistoryModelPart {
    Q_GADGET
    QML_FOREIGN(kq::CallHistoryModel)
    QML_NAMED_ELEMENT(CallHistoryModel)
    QML_UNCREATABLE("Owned by Session")
};

struct ProfilePart {
    Q_GADGET
    QML_FOREIGN(kq::Profile)
    QML_NAMED_ELEMENT(Profile)
    QML_UNCREATABLE("Owned by Session")
};

struct QueuesPart {
    Q_GADGET
    QML_FOREIGN(kq::Queues)
    QML_NAMED_ELEMENT(Queues)
    QML_UNCREATABLE("Owned by Session")
};

struct QueueMembershipModelPart {
    Q_GADGET
    QML_FOREIGN(kq::QueueMembershipModel)
    QML_NAMED_ELEMENT(QueueMembershipModel)
    QML_UNCREATABLE("Owned by Session")
};

struct VoicemailPart {
    Q_GADGET
    QML_FOREIGN(kq::Voicemail)
    QML_NAMED_ELEMENT(Voicemail)
    QML_UNCREATABLE("Owned by Session")
};

struct VoicemailMessageModelPart {
    Q_GADGET
    QML_FOREIGN(kq::VoicemailMessageModel)
    QML_NAMED_ELEMENT(VoicemailMessageModel)
    QML_UNCREATABLE("Owned by Session")
};

struct CallsPart {
    Q_GADGET
    QML_FOREIGN(kq::Calls)
    QML_NAMED_ELEMENT(Calls)
    QML_UNCREATABLE("Owned by Session")
};

struct AvatarsPart {
    Q_GADGET
    QML_FOREIGN(kq::Avatars)
    QML_NAMED_ELEMENT(Avatars)
    QML_UNCREATABLE("Owned by Session")
};

} // namespace kq::ui
