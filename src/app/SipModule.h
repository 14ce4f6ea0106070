#pragma once

#include "core/CoreLogging.h"
#include "core/SipClient.h"
#include "platform/LoadedModule.h"

#include <QString>

namespace kq::sipModule {

// The SIP core, libkq_sip.so (SipCoreModule.cpp): the app loads it, and the SIP and TLS
// libraries with it, when it makes its first SIP client, not at start.
inline constexpr char fileName[] = "libkq_sip.so";
inline constexpr char kind[] = "sip";

// The module's entry table (LoadedModule.h).
struct Entries {
    loadedModule::Header header;
    // core::createSipClient; throws CoreError as it does.
    core::SipClient* (*createClient)(const core::SipAccount& account,
                                     std::shared_ptr<core::ClientDelegate> delegate);
    // core::finishStoppedClients.
    void (*finishStoppedClients)();
    // core::initLogging and core::setLogSink.
    void (*startLogging)(const QString& filter, const core::CoreLogSink& sink);
};

// Where the core's lines go and its filter (core::initLogging), handed to the core as it loads;
// at once when it is loaded already. Main thread.
void setLogging(const QString& filter, core::CoreLogSink sink);

// The core's SipClientFactory (core::createSipClient) through the module, loaded on the first
// call; main thread. Throws CoreError as the core does, and CoreError (message) with the
// loader's reason when the module does not load.
std::unique_ptr<core::SipClient> createClient(const core::SipAccount& account,
                                              std::shared_ptr<core::ClientDelegate> delegate);

// Loads the module on a thread of its own, for the client the set-up is about to make (a
// restart that resumes its device): createClient then finds it loaded instead of loading it,
// and the SIP and TLS libraries, on the main thread. Main thread.
void preload();

// core::finishStoppedClients() when the module was loaded; nothing otherwise (no client was
// ever made).
void finishStoppedClients();

} // namespace kq::sipModule
