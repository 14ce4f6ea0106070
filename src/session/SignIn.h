#pragma once

#include "data/API.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace kq {

// The browser sign-in: the server's authorize page opened in the user's browser, and the
// redirect that comes back to the app with the code to exchange for tokens. At most one is
// pending; it belongs to the server it started on. Main thread.
class SignIn {
public:
    // Opens a URL in the user's browser; the default asks the desktop.
    using UrlOpener = std::function<void(const QUrl&)>;

    static inline const QString redirectScheme = QStringLiteral("kqmobile");

    // What the redirect brought: the code and the verifier it is exchanged with.
    struct Grant {
        QString code;
        QString verifier;
    };

    explicit SignIn(UrlOpener openUrl = {});

    // Opens `server`'s authorize page; a sign-in pending before is replaced.
    void begin(const QUrl& server);
    bool pending() const { return m_pending.has_value(); }
    void abandon() { m_pending.reset(); }

    // A URL handed to the app. Nothing when it is not the redirect of the pending sign-in: not
    // a redirect link, no sign-in pending, or a state missing or other than the pending one
    // (the link is logged and ignored; the sign-in stays pending). Otherwise the pending sign-in
    // is used up, whatever the redirect says, and its grant returned; API::Failure (OAuth) when
    // the redirect refuses, or `server` is no longer the one the sign-in started on.
    std::optional<Grant> take(const QString& url, const QUrl& server);

private:
    struct Pending {
        API::Authorization authorization;
        QUrl server;
    };

    UrlOpener m_openUrl;
    std::optional<Pending> m_pending;
};

} // namespace kq
