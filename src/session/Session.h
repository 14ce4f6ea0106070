#pragma once

#include "data/API.h"
#include "data/Account.h"
#include "data/Me.h"
#include "live/Live.h"
#include "session/DeviceRegistration.h"
#include "session/SessionScope.h"
#include "session/SignIn.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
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
class SessionFeature;

// The application's one state object: the sign-in state and its changes, the chosen dashboard
// server and its client, the signed-in user, the live feed, the set-up that brings telephony
// and the live feed up for that user, and the features it loads and resets. The
// browser sign-in, this computer's device registration and the choice of server are its
// helpers. With a Phone it also keeps what follows the calls: the live feed follows the call in
// progress and the history is reloaded after each call. Main thread only.
class Session : public QObject, public SessionScope {
    Q_OBJECT
    Q_PROPERTY(kq::Session::State state READ state NOTIFY stateChanged)
    // The last failure shown to the user; empty when there is none. Views clear it with "".
    Q_PROPERTY(QString error READ errorText WRITE setErrorText NOTIFY errorChanged)
    Q_PROPERTY(QUrl server READ server NOTIFY serverChanged)
    // The server used unless the user chose another: the one this run was started for, else
    // the one the app was built for.
    Q_PROPERTY(QUrl defaultServer READ defaultServer CONSTANT)
    // A sign-in asks whether the server answers before it sends the user to the browser.
    Q_PROPERTY(bool checkingServer READ checkingServer NOTIFY checkingServerChanged)
    // The server's host as the URL carries it (percent-encoded); no scheme, port or path.
    Q_PROPERTY(QString serverHost READ serverHost NOTIFY serverChanged)
    Q_PROPERTY(bool hasMe READ hasMe NOTIFY meChanged)
    Q_PROPERTY(kq::Me me READ meValue NOTIFY meChanged)
    // The features, for the views; each lives as long as the session.
    Q_PROPERTY(kq::DirectoryStore* directory READ directoryObject CONSTANT)
    Q_PROPERTY(kq::CallHistory* history READ historyObject CONSTANT)
    // The history merged with this computer's call list, for the user of this session.
    Q_PROPERTY(kq::CallHistoryModel* historyItems READ historyItemsObject CONSTANT)
    Q_PROPERTY(kq::Profile* profile READ profileObject CONSTANT)
    Q_PROPERTY(kq::Queues* queues READ queuesObject CONSTANT)
    Q_PROPERTY(kq::Voicemail* voicemail READ voicemailObject CONSTANT)
    Q_PROPERTY(kq::Calls* calls READ callsObject CONSTANT)
    Q_PROPERTY(kq::Avatars* avatars READ avatarsObject CONSTANT)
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

    // How long after a call has ended the first page of the history is loaded again: the
    // server's call log needs a moment to have the call.
    static constexpr std::chrono::milliseconds historyRefreshDelay{1500};

    explicit Session(Phone& phone, SignIn::UrlOpener openUrl = {}, QObject* parent = nullptr);
    ~Session() override;

    State state() const { return m_state; }
    const std::optional<QString>& error() const { return m_error; }
    // Every assignment of a text is logged under "api" at error level, the same text again
    // too; observers hear only of a change.
    void setError(const std::optional<QString>& error);
    QString errorText() const { return m_error.value_or(QString()); }
    void setErrorText(const QString& text);
    const QUrl& server() const { return m_server; }
    QUrl defaultServer() const;
    bool checkingServer() const { return m_checkingServer; }
    QString serverHost() const { return m_server.host(QUrl::FullyEncoded); }
    Live& live() { return *m_live; }
    // The features the session owns: loaded by the set-up side by side, emptied by reset().
    DirectoryStore& directory() { return *m_directory; }
    CallHistory& history() { return *m_history; }
    CallHistoryModel& historyItems() { return *m_historyItems; }
    Profile& profile() { return *m_profile; }
    Queues& queues() { return *m_queues; }
    Voicemail& voicemail() { return *m_voicemail; }
    Calls& calls() { return *m_calls; }
    Avatars& avatars() { return *m_avatars; }

    // SessionScope.
    API* api() const override { return m_api.get(); }
    quint64 generation() const override { return m_generation; }
    std::optional<Me> me() const override { return m_me; }
    void signedOutByServer() override;

    // One in-place change of the user (forwarding, do-not-disturb, picture), one notification.
    // Nothing happens while there is no user.
    void editMe(const std::function<void(Me&)>& edit);

    // Further features, loaded by the set-up after the session's own ones, in the order added,
    // and reset by reset(). Not owned; each must outlive the session or be removed first.
    void addFeature(SessionFeature& feature);
    void removeFeature(SessionFeature& feature);

    // Another dashboard server. Drops the client of the previous one and every answer still on
    // its way, and abandons a browser sign-in that started there.
    void setServer(const QUrl& server);
    // Asks whether the server answers, then opens its authorize page in the browser and waits
    // for the redirect. A server that does not answer ends the sign-in at once, with the reason
    // in `error`.
    Q_INVOKABLE void beginSignIn();
    // Abandons the sign-in, also while the server is being asked.
    Q_INVOKABLE void cancelSignIn();
    // A URL handed to the app (command line or a later launch). Only the sign-in redirect of a
    // pending browser sign-in is acted on; everything else is ignored without a word.
    QCoro::Task<> handleRedirect(QString url);
    // At start-up: signed in when this server's refresh token is stored (nothing is sent to
    // decide it), then the set-up.
    QCoro::Task<> restore();
    // At start-up too: the phone's SIP password from the keyring; the set-up waits for it
    // before it brings the phone up again.
    QCoro::Task<> loadSipPassword() { return m_device.loadPassword(); }
    // Back to signed out. removeDevice also deletes this computer's device record at the server.
    // The refresh token is revoked either way.
    QCoro::Task<> signOut(bool removeDevice);
    // For the views: the same, started and left to run; the state tells when it is done.
    Q_INVOKABLE void requestSignOut(bool removeDevice);
    // For the views: setServer() for a text the user typed, when it is an http or https address
    // with a host. Returns the reason it was refused, or "" when it was taken.
    Q_INVOKABLE QString chooseServer(const QString& text);
    // Back to the default server; the choice kept for the next launches is forgotten.
    Q_INVOKABLE void useDefaultServer();
    // Everything of the signed-in user goes; the state is signedOut. Leaves `error`, the server
    // and the install id.
    void reset();

    // The network is back: a set-up waiting to retry runs now.
    void networkAvailable();
    // How long a set-up that failed for a passing reason waits before it tries again: the first
    // wait, doubled each time up to the largest.
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds largest);
    bool retryPending() const { return m_retry.isActive(); }
    void setHistoryRefreshDelay(std::chrono::milliseconds delay) { m_historyDelay = delay; }

signals:
    void stateChanged();
    void errorChanged();
    void serverChanged();
    void checkingServerChanged();
    void meChanged();
    // The set-up finished its loads for the current sign-in.
    void setUpFinished();
    // A set-up failed for a passing reason and waits to try again (retryPending()).
    void retryScheduled();

private:
    bool hasMe() const { return m_me.has_value(); }
    Me meValue() const { return m_me.value_or(Me{}); }
    DirectoryStore* directoryObject() const { return m_directory.get(); }
    CallHistory* historyObject() const { return m_history.get(); }
    CallHistoryModel* historyItemsObject() const { return m_historyItems.get(); }
    Profile* profileObject() const { return m_profile.get(); }
    Queues* queuesObject() const { return m_queues.get(); }
    Voicemail* voicemailObject() const { return m_voicemail.get(); }
    Calls* callsObject() const { return m_calls.get(); }
    Avatars* avatarsObject() const { return m_avatars.get(); }

    // Notifies on every assignment, equal or not.
    void setMe(const std::optional<Me>& me);
    void setState(State state);
    void setServerValue(const QUrl& server);
    void setCheckingServer(bool checking);
    // The sign-in begun as attempt `attempt`: the server asked, then the browser.
    QCoro::Task<> signInWhenServerAnswers(quint64 attempt);
    // A new generation: every answer still on its way is dropped, a pending retry too.
    void dropAnswersInFlight();
    // The back-off starts over and no failed set-up is remembered.
    void forgetRetry();

    // Whether a coroutine of this session must stop where it resumed: the session is destroyed
    // or being destroyed.
    static bool gone(const QPointer<Session>& self) { return !self || self->m_closing; }

    // Signed in: sets up, and shows it once the set-up's list requests are on their way (a
    // sign-in from the browser at once, with the first request sent first).
    QCoro::Task<> setUpSignedIn();
    // A restored sign-in still loading shows the signed-in screens.
    void showSignedIn();
    QCoro::Task<> setUp();
    // False when the set-up must stop: a failure was handled, or the session moved on.
    QCoro::Task<bool> setUpTelephony(Me me, quint64 generation);
    void setUpFailed(const std::exception_ptr& failure);
    // Who the user is, for telling calls placed from calls received: the user's extension and
    // name, and the SIP user name the phone registers with.
    void updateHistoryIdentity();
    void connectPhone();
    // The first page of the history again, a moment from now (the server's log needs a moment
    // to have a call that just ended).
    void refreshHistorySoon();
    void myCallsChanged();
    // The current client's answers tell the phone the server is there.
    void watchAnswers();
    // The phone system answers again (a request, the live feed).
    void phoneSystemHeard();

    static QCoro::Task<Live::Connection> provideConnection(QPointer<Session> session,
                                                           std::chrono::seconds minValidity);

    Phone& m_phone;
    // Whether m_phone still exists when the session goes.
    QPointer<Phone> m_phoneAlive;
    SignIn m_signIn;
    DeviceRegistration m_device;
    State m_state = State::Loading;
    std::optional<QString> m_error;
    QUrl m_server;
    bool m_checkingServer = false;
    // Moved by each sign-in begun, cancelled or left by a change of server: a check of the
    // server that answers for another attempt is dropped.
    quint64 m_signInAttempt = 0;
    std::optional<Me> m_me;
    std::unique_ptr<API> m_api;
    std::unique_ptr<Live> m_live;
    std::unique_ptr<DirectoryStore> m_directory;
    std::unique_ptr<CallHistory> m_history;
    std::unique_ptr<CallHistoryModel> m_historyItems;
    std::unique_ptr<Profile> m_profile;
    std::unique_ptr<Queues> m_queues;
    std::unique_ptr<Voicemail> m_voicemail;
    std::unique_ptr<Calls> m_calls;
    std::unique_ptr<Avatars> m_avatars;
    // What the set-up loads and reset() empties: the owned features, then the added ones.
    QList<SessionFeature*> m_features;
    quint64 m_generation = 0;
    // Set first thing in the destructor: see gone().
    bool m_closing = false;
    std::chrono::milliseconds m_historyDelay = historyRefreshDelay;
    QTimer m_historyRefresh;
    // The ids of the user's calls on the live feed, as last seen.
    QSet<QString> m_myCallIds;

    QTimer m_retry;
    // Shows the signed-in screens of a restored sign-in whose set-up is slow to send the lists'
    // requests, so a slow server shows them loading rather than an empty window.
    QTimer m_showSignedIn;
    std::chrono::milliseconds m_firstRetry{2000};
    std::chrono::milliseconds m_largestRetry{std::chrono::minutes(2)};
    std::chrono::milliseconds m_nextRetry{m_firstRetry};
    // The text a failed set-up showed; a later successful one takes it away again.
    std::optional<QString> m_setUpError;
};

} // namespace kq
