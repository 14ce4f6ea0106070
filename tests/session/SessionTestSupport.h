#pragma once

#include "data/API.h"
#include "data/JsonReader.h"
#include "data/Me.h"
#include "devpbx/DevPbx.h"
#include "fakes/SignedInDevPbx.h"
#include "live/Live.h"
#include "session/SessionScope.h"

#include <QDateTime>
#include <QTest>

#include <functional>
#include <memory>

namespace kq::test {

// The session as its parts see it, moved by the test: the client, the user, the generation.
class FakeScope : public SessionScope {
public:
    API* client = nullptr;
    quint64 gen = 1;
    std::optional<Me> user;
    int signedOutCount = 0;
    // What the session does on a signed-out failure (reset its parts).
    std::function<void()> onSignedOut;

    API* api() const override { return client; }
    quint64 generation() const override { return gen; }
    std::optional<Me> me() const override { return user; }
    void signedOutByServer() override
    {
        ++signedOutCount;
        ++gen;
        if (onSignedOut)
            onSignedOut();
    }
};

// The signed-in user of the development PBX's company.
inline Me companyMe(devpbx::DevPbx& pbx)
{
    return Me::read(JsonReader(pbx.company().me()));
}

// A live feed connected to the development PBX with a token it granted.
inline std::unique_ptr<Live> connectedLive(devpbx::DevPbx& pbx)
{
    QUrl url = pbx.url(QStringLiteral("api/live"));
    url.setScheme(QStringLiteral("ws"));
    const Live::Connection connection{url, pbx.oauth().grantAccessToken(),
                                      QDateTime::currentDateTimeUtc().addSecs(3600)};
    auto live =
        std::make_unique<Live>([connection](std::chrono::seconds) -> QCoro::Task<Live::Connection> {
            co_return Live::Connection(connection);
        });
    live->start();
    if (!QTest::qWaitFor([&] { return live->connected(); }, 10000))
        return nullptr;
    return live;
}

// The development PBX signed in, a scope on it with its user, and a live feed when asked for.
struct SessionRig {
    fakes::SignedInDevPbx signedIn;
    std::unique_ptr<Live> live;
    FakeScope scope;

    bool start(bool withLive)
    {
        if (!signedIn.start())
            return false;
        if (withLive && !(live = connectedLive(*signedIn.pbx)))
            return false;
        scope.client = signedIn.api.get();
        scope.user = companyMe(*signedIn.pbx);
        return true;
    }
    devpbx::DevPbx& pbx() { return *signedIn.pbx; }
};

} // namespace kq::test
