#pragma once

#include "data/API.h"
#include "data/Account.h"
#include "data/Me.h"
#include "live/Live.h"
#include "session/SessionScope.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kq {

class CallHistory;
class CallHistoryModel;
class DirectoryStore;
class Phone;
class Profile;
class Queues;
class Voicemail;
class Calls;
class Avatars;
class SessionPart;

// The application's one state object: the sign-in state, the chosen dashboard server and its
// client, the signed-in user, the live feed, and the set-up that brings telephony and the live
// feed up for that user. The per-feature parts it drives are SessionParts. Main thread only.
class Session : public QObject, public SessionScope {
    Q_OBJECT
    Q_PROPERTY(kq::Session::State state READ state NOTIFY stateChanged)
    // The last failure shown to the user; empty when there is none. Views clear it with "".
    Q_PROPERTY(QString error READ errorText WRITE setErrorText NOTIFY errorChanged)
    Q_PROPERTY(QUrl server READ server NOTIFY serverChanged)
    // The server's host as the URL carries it (percent-encoded); no scheme, port or path.
    Q_PROPERTY(QString serverHost READ serverHost NOTIFY serverChanged)
    Q_PROPERTY(bool hasMe READ hasMe NOTIFY meChanged)
    Q_PROPERTY(kq::Me me READ meValue NOTIFY meChanged)
    // The parts, for the views; each lives as long as the session.
    Q_PROPERTY(kq::DirectoryStore* directory READ directoryPart CONSTANT)
    Q_PROPERTY(kq::CallHistory* history READ historyPart CONSTANT)
    // The history merged with this computer's call list, for the user of this session.
    Q_PROPERTY(kq::CallHistoryModel* historyItems READ historyItems CONSTANT)
    Q_PROPERTY(kq::Profile* profile READ profilePart CONSTANT)
    Q_PROPERTY(kq::Queues* queues READ queuesPart CONSTANT)
    Q_PROPERTY(kq::Voicemail* voicemail READ voicemailPart CONSTANT)
    Q_PROPERTY(kq::Calls* calls READ callsPart CONSTANT)
    Q_PROPERTY(kq::Avatars* avatars READ avatarsPart CONSTANT)
    Q_MOC_INCLUDE("session/DirectoryStore.h")
    Q_MOC_INCLUDE("session/CallHistory.h")
    Q_MOC_INCLUDE("session/CallHistoryModel.h")
    Q_MOC_INCLUDE("session/Profile.h")
    Q_MOC_INCLUDE("session/Queues.h")
    Q_MOC_INCLUDE("session/Voicemail.h")
    Q_MOC_INCLUDE("session/Calls.h")
    Q_MOC_INCLUDE("session/Avatars.h")

public:
    enum class State { Loading, SignedOut, SigningIn, SignedIn };
    Q_ENUM(State)

    // Opens a URL in the user's browser; the default asks the desktop.
    using UrlOpener = std::function<void(const QUrl&)>;

    // The dashboard used when none is chosen, and the local development address that is never
    // taken as the server at start-up. Both are fixed when the app is built.
    static const QUrl defaultServer;
    static const QUrl localServer;
    static inline const QString serverKey = QStringLiteral("kq.server");
    // The environment variable that names the server for one run, ahead of the stored one.
    static constexpr const char* serverEnvironment = "PALVOX_KQ_SERVER";
    static inline const QString deviceIdKey = QStringLiteral("kq.deviceId");
    // The dashboard server the stored device (and its SIP account) was registered at.
    static inline const QString deviceServerKey = QStringLiteral("kq.deviceServer");
    static inline const QString installService = QStringLiteral("net.palvox.kq.install");
    static inline const QString installAccount = QStringLiteral("id");
    static inline const QString redirectScheme = QStringLiteral("kqmobile");

    explicit Session(Phone& phone, UrlOpener openUrl = {}, QObject* parent = nullptr);
    ~Session() override;

    State state() const { return m_state; }
    const std::optional<QString>& error() const { return m_error; }
    // Every assignment of a text is logged under "api" at error level, the same text again
    // too; observers hear only of a change.
    void setError(const std::optional<QString>& error);
    QString errorText() const { return m_error.value_or(QString()); }
    void setErrorText(const QString& text);
    const QUrl& server() const { return m_server; }
    QString serverHost() const { return m_server.host(QUrl::FullyEncoded); }
    Live& live() { return *m_live; }
    Phone& phone() { return m_phone; }
    // The parts the session owns: loaded by the set-up side by side, emptied by reset().
    DirectoryStore& directory() { return *m_directory; }
    CallHistory& history() { return *m_history; }
    Profile& profile() { return *m_profile; }
    Queues& queues() { return *m_queues; }
    Voicemail& voicemail() { return *m_voicemail; }
    Calls& calls() { return *m_calls; }
    Avatars& avatars() { return *m_avatars; }
    DirectoryStore* directoryPart() { return m_directory.get(); }
    CallHistory* historyPart() { return m_history.get(); }
    CallHistoryModel* historyItems() { return m_historyItems.get(); }
    Profile* profilePart() { return m_profile.get(); }
    Queues* queuesPart() { return m_queues.get(); }
    Voicemail* voicemailPart() { return m_voicemail.get(); }
    Calls* callsPart() { return m_calls.get(); }
    Avatars* avatarsPart() { return m_avatars.get(); }

    // SessionScope.
    API* api() const override { return m_api.get(); }
    quint64 generation() const override { return m_generation; }
    std::optional<Me> me() const override { return m_me; }
    void signedOutByServer() override;

    // Notifies on every assignment, equal or not.
    void setMe(const std::optional<Me>& me);
    // One in-place change of the user (forwarding, do-not-disturb, picture), one notification.
    // Nothing happens while there is no user.
    void editMe(const std::function<void(Me&)>& edit);

    // Further parts, loaded by the set-up after the session's own ones, in the order added, and
    // reset by reset(). Not owned; each must outlive the session or be removed first.
    void addPart(SessionPart& part);
    void removePart(SessionPart& part);

    // Another dashboard server. Drops the client of the previous one and every answer still on
    // its way, and abandons a browser sign-in that started there.
    void setServer(const QUrl& server);
    // Opens the server's authorize page in the browser and waits for the redirect.
    Q_INVOKABLE void beginSignIn();
    Q_INVOKABLE void cancelSignIn();
    // A URL handed to the app (command line or a later launch). Only the sign-in redirect of a
    // pending browser sign-in is acted on; everything else is ignored without a word.
    QCoro::Task<> handleRedirect(QString url);
    // At start-up: signed in when this server's refresh token is stored (nothing is sent to
    // decide it), then the set-up.
    QCoro::Task<> restore();
    // Back to signed out. removeDevice also deletes this computer's device record at the server.
    // The refresh token is revoked either way.
    QCoro::Task<> signOut(bool removeDevice);
    // For the views: the same, started and left to run; the state tells when it is done.
    Q_INVOKABLE void requestSignOut(bool removeDevice);
    // For the views: setServer() for a text the user typed, when it is an http or https address
    // with a host. Returns the reason it was refused, or "" when it was taken.
    Q_INVOKABLE QString chooseServer(const QString& text);
    // Everything of the signed-in user goes; the state is signedOut. Leaves `error`, the server
    // and the install id.
    void reset();

    // The network is back: a set-up waiting to retry runs now.
    void networkAvailable();
    // How long a set-up that failed for a passing reason waits before it tries again: the first
    // wait, doubled each time up to the largest.
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds largest);
    bool retryPending() const { return m_retry.isActive(); }

    // The device name sent with the registration: "Linux of <user name>".
    static QString deviceName(const QString& userName);

signals:
    void stateChanged();
    void errorChanged();
    void serverChanged();
    void meChanged();
    // The set-up finished its loads for the current sign-in.
    void setUpFinished();

private:
    struct PendingAuth {
        API::Authorization authorization;
        QUrl server;
    };

    bool hasMe() const { return m_me.has_value(); }
    Me meValue() const { return m_me.value_or(Me{}); }
    void setState(State state);
    void setServerValue(const QUrl& server);
    // A new generation: every answer still on its way is dropped, a pending retry too.
    void advance();
    // The back-off starts over and no failed set-up is remembered.
    void forgetRetry();

    // Whether a coroutine of this session must stop where it resumed: the session is destroyed
    // or being destroyed.
    static bool gone(const QPointer<Session>& self) { return !self || self->m_closing; }

    QCoro::Task<> bootstrap();
    // False when the set-up must stop: a failure was handled, or the session moved on.
    QCoro::Task<bool> setUpTelephony(Me me, quint64 generation);
    QCoro::Task<> registerDevice(Me me, quint64 generation);
    void applyAccount(const Account& account, bool keepPendingDial);
    // The same once no call is in progress, so the set-up never hangs up a call.
    void applyAccountAfterCalls(const Account& account);
    void setUpFailed(const std::exception_ptr& failure);
    void scheduleRetry();
    void clearLive();
    // Who the user is, for telling calls placed from calls received: the user's extension and
    // name, and the SIP user name the phone registers with.
    void updateHistoryIdentity();

    static QCoro::Task<Live::Connection> provideConnection(QPointer<Session> session,
                                                           std::chrono::seconds minValidity);

    Phone& m_phone;
    // Waits for the calls in progress to end before the phone takes a new account.
    QMetaObject::Connection m_afterCalls;
    UrlOpener m_openUrl;
    State m_state = State::Loading;
    std::optional<QString> m_error;
    QUrl m_server;
    std::optional<Me> m_me;
    std::unique_ptr<API> m_api;
    std::unique_ptr<Live> m_live;
    std::optional<PendingAuth> m_pendingAuth;
    std::unique_ptr<DirectoryStore> m_directory;
    std::unique_ptr<CallHistory> m_history;
    std::unique_ptr<CallHistoryModel> m_historyItems;
    std::unique_ptr<Profile> m_profile;
    std::unique_ptr<Queues> m_queues;
    std::unique_ptr<Voicemail> m_voicemail;
    std::unique_ptr<Calls> m_calls;
    std::unique_ptr<Avatars> m_avatars;
    // Drives the owned parts as SessionParts.
    std::vector<std::unique_ptr<SessionPart>> m_ownParts;
    QList<SessionPart*> m_parts;
    quint64 m_generation = 0;
    // Set first thing in the destructor: see gone().
    bool m_closing = false;

    QTimer m_retry;
    std::chrono::milliseconds m_firstRetry{2000};
    std::chrono::milliseconds m_largestRetry{std::chrono::minutes(2)};
    std::chrono::milliseconds m_nextRetry{m_firstRetry};
    // The text a failed set-up showed; a later successful one takes it away again.
    std::optional<QString> m_setUpError;
};

} // namespace kq
