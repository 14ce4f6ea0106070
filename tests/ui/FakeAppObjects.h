#pragma once

#include "ColleagueExport.h"
#include "FilePictures.h"
#include "ThemedServices.h"
#include "fakes/MemoryKeychain.h"
#include "live/Live.h"
#include "session/Session.h"
#include "telephony/CallWindows.h"
#include "telephony/ColleagueContacts.h"
#include "telephony/PhoneContacts.h"
#include "telephony/PhoneRig.h"

#include <memory>

namespace kq::fakes {

// The objects the application entry builds, on fakes (Phone on the fake core, an address book
// in memory, a live feed that never connects, a silent ringer, avatar pictures read from the
// files their urls name, an empty keychain in memory), for the QML test runners that reach them
// through Palvox.Services. Made once the application exists.
struct FakeAppObjects {
    FakeAppObjects();
    ~FakeAppObjects();

    // Hands them to Palvox.Services; the destructor takes them back first.
    void install();

    // The session's token reads answer at once, so none is still waiting on a keyring helper
    // when the test ends (each ended call reloads the history, which asks for a token).
    std::shared_ptr<MemoryKeychain> keychain = MemoryKeychain::install();
    std::unique_ptr<PhoneRig> rig;
    std::unique_ptr<PhoneContacts> contacts;
    std::unique_ptr<ColleagueContacts> colleagues;
    std::unique_ptr<ui::ColleagueExport> colleagueExport;
    std::unique_ptr<CallWindows> windows;
    std::unique_ptr<Live> live;
    std::unique_ptr<Session> session;
    FilePictures pictures;
    ThemedServices services{&pictures};
};

} // namespace kq::fakes
