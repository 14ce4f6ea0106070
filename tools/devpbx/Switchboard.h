#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kq::devpbx {

class DevPbx;

// The phone system behind the SIP edge: it turns the edge's reports of the calls it carries
// into what a hosted system shows of them — call-log entries, the signed-in user's calls and
// their legs on the live feed, presence that follows calls and registrations — and tells the
// edge how to route each user's calls (do-not-disturb and forwarding from the company's
// users). Parties are named by their SIP user, which is the directory's extension.
//
// Until an edge is attached it does nothing, and every user shows as idle as before.
class Switchboard : public QObject {
    Q_OBJECT
public:
    // What the switchboard needs of an edge (SipEdge in the dev PBX; a fake in tests).
    struct Edge {
        // Sets (empty value: removes) one routing entry, "kind::user" -> value.
        std::function<void(const QString& key, const QString& value)> setRoute;
        // Ends an established call at both ends.
        std::function<void(const QString& sipCallId, const QString& fromTag, const QString& toTag)>
            endDialog;
    };

    explicit Switchboard(DevPbx& pbx);

    // Connects the edge: hands it the routing entries of the company and from now on shows
    // users without a registered device as offline.
    void attach(Edge edge);
    bool attached() const { return m_attached; }

    // One report of the edge (SipEdge::EventHandler's fields).
    void report(const QStringList& fields);

    // The routing entries that the company's users and their rules make.
    QHash<QString, QString> routes() const;
    // The company changed (do-not-disturb, forwarding, another company): new routes to the
    // edge and presence for everyone.
    void companyChanged();
    // The presence a user shows now: offline, dnd, ringing, busy or idle.
    QString presenceOf(const QString& userId) const;

    // Hangs up a call of the live feed (by its server id) at both ends, as soon as its dialog is
    // confirmed; false when the switchboard does not carry it or it is not answered.
    bool hangUp(const QString& callId);
    // A call merged into a conference through another of the user's calls: the user's SIP leg of
    // it is ended (with a BYE, as hangUp) while its far end stays in the conference's roster.
    // False as for hangUp.
    bool endMergedLeg(const QString& callId);
    // The server id of the call with this SIP call id, if it is carried.
    std::optional<QString> callIdOf(const QString& sipCallId) const;

    // The fixed name of the voicemail system's SIP user: calls forwarded to voicemail go there.
    static QString voicemailUser() { return QStringLiteral("voicemail"); }

signals:
    // A call ended and its entry is in the company's call log.
    void callLogged(const QJsonObject& entry);

private:
    struct Call {
        QString id;
        QString sipCallId;
        QString from;   // the caller's SIP user
        QString to;     // the number dialled
        QString target; // where it rings now (after forwarding)
        QString fromName;
        QString fromTag;
        QString toTag;
        QDateTime start;
        QDateTime answer;
        QString state; // ringing, connected, held
        bool voicemail = false;
        bool transferred = false;
        bool acknowledged = false;  // the caller's ACK went through: the dialog can be ended
        bool hangUpPending = false; // hung up before that: ended when the ACK comes
        bool merged = false;        // its far end went on in a conference without it
        QString answeredBy;         // the SIP user that answered
    };

    void registered(const QString& user, int contacts, qint64 expires);
    void invite(const QStringList& f);
    void forward(Call& call, const QString& target);
    void reply(Call& call, int status, const QString& toTag);
    void finish(const QString& sipCallId, const QString& result);
    void failed(const QString& sipCallId, int status);
    void endDialog(const Call& call);

    Call* call(const QString& sipCallId);
    bool involvesMe(const Call& call) const;
    QString myNumber() const;
    QJsonObject party(const QString& number, const QString& displayName = {}) const;
    QString userIdOf(const QString& number) const;
    void publish(const Call& call);
    void refreshPresence(const QStringList& numbers);
    void refreshAllPresence();
    QDateTime now() const;

    DevPbx& m_pbx;
    bool m_attached = false;
    Edge m_edge;
    QHash<QString, QString> m_routes;       // as last handed to the edge
    QHash<QString, Call> m_calls;           // by SIP call id
    QHash<QString, QDateTime> m_registered; // SIP user -> registration expiry
    quint64 m_serial = 0;
};

} // namespace kq::devpbx
