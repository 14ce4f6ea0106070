#pragma once

#include "live/PresenceModel.h"
#include "session/ContactFilter.h"
#include "session/DirectoryFilter.h"

#include <QtQml/qqml.h>

// The searches every screen shares: one directory filter for the directory screen, the
// colleague picker and the transfer sheet, and the address-book filter beside it.
namespace kq::ui {

struct DirectoryFilterElement {
    Q_GADGET
    QML_FOREIGN(kq::DirectoryFilter)
    QML_NAMED_ELEMENT(DirectoryFilter)
};

struct ContactFilterElement {
    Q_GADGET
    QML_FOREIGN(kq::ContactFilter)
    QML_NAMED_ELEMENT(ContactFilter)
};

// Live.presence: what a DirectoryFilter's presence is bound to.
struct PresenceModelForeign {
    Q_GADGET
    QML_FOREIGN(kq::live::PresenceModel)
    QML_NAMED_ELEMENT(PresenceModel)
    QML_UNCREATABLE("Owned by Live")
};

} // namespace kq::ui
