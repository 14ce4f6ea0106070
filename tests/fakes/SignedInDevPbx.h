#pragma once

#include "data/API.h"
#include "devpbx/DevPbx.h"
#include "fakes/MemoryKeychain.h"

#include <memory>

namespace kq::fakes {

// A development dashboard on loopback and an API client signed in to it (the refresh token in a
// memory keychain), with live calls for the call and conference requests: the user's outgoing
// call "call-1" to Ben, a held incoming call "call-2" from outside, and a conference "conf-a"
// with participant "p-a".
class SignedInDevPbx {
public:
    SignedInDevPbx() : keychain(MemoryKeychain::install()), pbx(std::make_unique<devpbx::DevPbx>())
    {}
    ~SignedInDevPbx()
    {
        api.reset();
        pbx.reset();
        Keychain::setBackend(nullptr);
    }

    bool start(const QString& basePath = {})
    {
        if (!pbx->start(basePath))
            return false;
        api = std::make_unique<API>(pbx->serverUrl());
        keychain->set(API::keychainService, api->keychainAccount(),
                      pbx->oauth().grantRefreshToken());
        pbx->live().upsertCall({{"id", "call-1"},
                                {"direction", "outbound"},
                                {"from", QJsonObject{{"number", "201"}}},
                                {"to", QJsonObject{{"number", "202"}, {"userId", "u-ben"}}},
                                {"state", "active"}});
        pbx->live().upsertCall({{"id", "call-2"},
                                {"direction", "inbound"},
                                {"from", QJsonObject{{"number", "+4930555123"}}},
                                {"to", QJsonObject{{"number", "201"}}},
                                {"state", "held"}});
        pbx->live().setConference(
            {{"id", "conf-a"},
             {"locked", false},
             {"participants", QJsonArray{QJsonObject{{"id", "p-a"},
                                                     {"party", QJsonObject{{"number", "202"}}},
                                                     {"muted", false},
                                                     {"talking", false}}}}});
        return true;
    }

    std::shared_ptr<MemoryKeychain> keychain;
    std::unique_ptr<devpbx::DevPbx> pbx;
    std::unique_ptr<API> api;
};

} // namespace kq::fakes
