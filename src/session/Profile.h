#pragma once

#include "data/Forwarding.h"
#include "data/Me.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

#include <optional>

namespace kq {

class SessionScope;

// The signed-in user's own settings on the server: forwarding rules and do-not-disturb. The
// session holds `Me`; this reads it through the scope and hands every change back with
// `meEdited`, applied to the user the session holds at that moment. Failures are for the
// session's error line (`failed`).
class Profile : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool savingForwarding READ savingForwarding NOTIFY savingForwardingChanged)
    // The user's switch as the session holds it; off without a user or a value.
    Q_PROPERTY(bool doNotDisturb READ doNotDisturb NOTIFY doNotDisturbChanged)
    // "Off", "All calls" or "<n> rules", from the rules the session holds.
    Q_PROPERTY(QString forwardingSummary READ forwardingSummary NOTIFY forwardingChanged)
    // The user's own voicemail box; empty when there is no user or no box.
    Q_PROPERTY(QString voicemailBoxId READ voicemailBoxId NOTIFY voicemailBoxIdChanged)

public:
    explicit Profile(SessionScope& scope, QObject* parent = nullptr);

    bool savingForwarding() const { return m_savingForwarding > 0; }
    bool doNotDisturb() const { return m_doNotDisturb; }
    // The rules the server last gave; all four off without a user or without rules.
    const Forwarding& forwarding() const { return m_forwarding; }
    QString forwardingSummary() const { return summary(m_forwarding); }
    const QString& voicemailBoxId() const { return m_voicemailBoxId; }
    static QString summary(const Forwarding& rules);

    // Stores the rules; on success the session's user gets the rules as the server answered
    // them. True when the server accepted them (also while no user is held).
    QCoro::Task<bool> saveForwarding(Forwarding rules);
    // Switches at once, then asks the server. A refused request puts back the value the
    // server last accepted (the value before the change when it accepted none); while a later
    // change is still under way, that later change decides.
    QCoro::Task<> setDoNotDisturb(bool wanted);
    // For the views: the same, started and left to run; `doNotDisturb` shows how it went.
    Q_INVOKABLE void requestDoNotDisturb(bool wanted);
    // Forgets requests under way (their answers are dropped by the session's generation).
    void reset();

public slots:
    // Takes the user the session holds now; called on every change of it.
    void refresh();

signals:
    // The session stores this user as its own.
    void meEdited(const kq::Me& me);
    // The description of a failed save or switch, for the session's error line.
    void failed(const QString& description);
    void savingForwardingChanged();
    void doNotDisturbChanged();
    void forwardingChanged();
    void voicemailBoxIdChanged();

private:
    void edit(const std::function<void(Me&)>& change);

    SessionScope& m_scope;
    int m_savingForwarding = 0;
    bool m_doNotDisturb = false;
    Forwarding m_forwarding;
    QString m_voicemailBoxId;
    // Do-not-disturb requests, numbered as sent: how many are under way, the newest one the
    // server accepted and its value (or the value before them), how the newest one ended.
    quint64 m_dndSent = 0;
    quint64 m_dndAccepted = 0;
    int m_dndInFlight = 0;
    std::optional<bool> m_dndConfirmed;
    bool m_dndNewestRefused = false;
};

} // namespace kq
