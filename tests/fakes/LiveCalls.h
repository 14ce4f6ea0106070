#pragma once

#include "devpbx/DevPbx.h"

namespace kq::fakes {

// Live state for the call and conference requests: the user's outgoing call "call-1" to Ben,
// a held incoming call "call-2" from outside, and a conference "conf-a" with participant "p-a".
inline void addLiveCalls(devpbx::DevPbx& pbx)
{
    pbx.live().upsertCall({{"id", "call-1"},
                           {"direction", "outbound"},
                           {"from", QJsonObject{{"number", "201"}}},
                           {"to", QJsonObject{{"number", "202"}, {"userId", "u-ben"}}},
                           {"state", "active"}});
    pbx.live().upsertCall({{"id", "call-2"},
                           {"direction", "inbound"},
                           {"from", QJsonObject{{"number", "+4930555123"}}},
                           {"to", QJsonObject{{"number", "201"}}},
                           {"state", "held"}});
    pbx.live().setConference(
        {{"id", "conf-a"},
         {"locked", false},
         {"participants", QJsonArray{QJsonObject{{"id", "p-a"},
                                                 {"party", QJsonObject{{"number", "202"}}},
                                                 {"muted", false},
                                                 {"talking", false}}}}});
}

} // namespace kq::fakes
