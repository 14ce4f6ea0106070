#pragma once

#include "fakes/SignedInDevPbx.h"
#include "session/SessionScope.h"

#include <QStandardPaths>

namespace kq::test {

// What a session gives its parts, over the development dashboard with a signed-in client: the
// user as a plain field, a generation that signOut() moves on, and a count of signed-out
// answers reported.
class SignedInScope final : public SessionScope {
public:
    bool start()
    {
        QStandardPaths::setTestModeEnabled(true);
        return signedIn.start(QStringLiteral("/dash"));
    }
    devpbx::DevPbx& pbx() { return *signedIn.pbx; }

    API* api() const override { return signedIn.api.get(); }
    quint64 generation() const override { return m_generation; }
    std::optional<Me> me() const override { return user; }
    void signedOutByServer() override
    {
        ++signedOutReports;
        signOut();
    }
    // What the session does first on sign-out or reset: answers still on their way are void.
    void signOut() { ++m_generation; }

    fakes::SignedInDevPbx signedIn;
    std::optional<Me> user;
    int signedOutReports = 0;

private:
    quint64 m_generation = 1;
};

} // namespace kq::test
