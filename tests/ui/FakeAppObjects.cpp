/*
 * Builds the app's objects in dependency order, hands them to Services, and takes them down in
 * reverse order. Phone comes first because windows and session are built on it. A single in-memory
 * store backs both contact lists. The destructor first empties Services so nothing reached through
 * it points at freed objects, and only then releases the objects themselves.
 */
#include "FakeAppObjects.h"

#include "fakes/MemoryContactStore.h"
#include "telephony/Ringer.h"

#include <stdexcept>

namespace kq::fakes {

FakeAppObjects::FakeAppObjects()
{
    rig = std::make_unique<PhoneRig>();
    // Shared by contacts and colleagues, so both read the same address book.
    auto store = std::make_shared<MemoryContactStore>();
    contacts = std::make_unique<PhoneContacts>(store);
    colleagues = std::make_unique<ColleagueContacts>(store);
    colleagueExport = std::make_unique<ui::ColleagueExport>(*colleagues);
    windows = std::make_unique<CallWindows>(*rig->phone, std::make_unique<Ringer>([] {}));
    // Any attempt to open the live feed throws. The co_return only makes the lambda a coroutine
    // and is never reached.
    live = std::make_unique<Live>([](std::chrono::seconds) -> QCoro::Task<Live::Connection> {
        throw std::runtime_error("no feed in this test");
        co_return {};
    });
    // The session's url opener does nothing, so no browser is launched.
    session = std::make_unique<Session>(*rig->phone, [](const QUrl&) {});
}

FakeAppObjects::~FakeAppObjects()
{
    // Unhooks every object from Services before any is destroyed; the reversed resets below then
    // free dependents before what they use.
    services.install({});
    session.reset();
    windows.reset();
    live.reset();
    colleagueExport.reset();
    colleagues.reset();
    contacts.reset();
    rig.reset();
    // Clears the keychain backend the keychain member installed, after the session that read
    // tokens is gone.
    Keychain::setBackend(nullptr);
}

void FakeAppObjects::install()
{
    services.install({.phone = rig->phone.get(),
                      .phoneContacts = contacts.get(),
                      .colleagueContacts = colleagueExport.get(),
                      .callWindows = windows.get(),
                      .live = live.get(),
                      .session = session.get()});
}

} // namespace kq::fakes
