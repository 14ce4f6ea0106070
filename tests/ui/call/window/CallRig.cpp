/*
 * Drives the fake telephony core from QML for the call window's tests. Each scripted step reports
 * a core call state through PhoneRig, and the conference reaches Live as frames it handles as if
 * the server sent them. The rig keeps the FakeCall objects it created in m_calls, and active()
 * maps Phone's active call back to one of them by SIP call id. So each report method acts on the
 * call Phone currently shows, and does nothing when there is none or it is not one of the rig's
 * calls.
 */
#include "CallRig.h"

#include "core/CoreError.h"
#include "live/Live.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kq::fakes {

CallRig::CallRig(PhoneRig& rig, Live* live, QObject* parent)
    : QObject(parent), m_rig(rig), m_live(live)
{}

namespace {

// Wraps data in a frame with its type and the conference topic and hands the compact JSON text to
// Live.
void feed(Live& live, const char* type, const QJsonObject& data)
{
    const QJsonObject frame{{"type", type}, {"topic", "conference:conf-w"}, {"data", data}};
    live.handle(QJsonDocument(frame).toJson(QJsonDocument::Compact), nullptr);
}

} // namespace

void CallRig::holdConference(int others)
{
    // With more others than names, the names repeat, cycling by index.
    static const QStringList names{"Ben Okafor",   "Chloé Dubois", "Jürgen Müller",
                                   "Zoë Nakamura", "José Álvarez", "Åsa Sigurðsson",
                                   "+4930555123"};
    static const char* levels[] = {"good", "fair", "poor"};
    // The user's own tile comes first and carries the same user id as hostUserId in the snapshot.
    QJsonArray participants{QJsonObject{
        {"id", "p-me"},
        {"party", QJsonObject{{"number", "201"}, {"name", "Änna Lindqvist"}, {"userId", "u-anna"}}},
        {"joinedAt", "2026-12-15T10:00:00Z"},
        {"muted", false},
        {"talking", false},
        {"quality", QJsonObject{{"level", "good"}}}}};
    // Worked: i = 4 gets number 304, joins at minute 5, talks (4 % 9 == 4) and is unmuted; i = 2
    // is muted; quality cycles good, fair, poor.
    for (int i = 0; i < others; ++i)
        participants.append(QJsonObject{
            {"id", QStringLiteral("p-%1").arg(i)},
            {"party", QJsonObject{{"number", QString::number(300 + i)},
                                  {"name", names.at(i % names.size())}}},
            {"joinedAt",
             QStringLiteral("2026-12-15T10:%1:00Z").arg(1 + i % 59, 2, 10, QChar(u'0'))},
            {"muted", i % 6 == 2},
            {"talking", i % 9 == 4},
            {"quality", QJsonObject{{"level", levels[i % 3]}}}});
    feed(*m_live, "snapshot",
         {{"id", "conf-w"},
          {"locked", false},
          {"hostUserId", "u-anna"},
          {"participants", participants}});
}

std::shared_ptr<FakeCall> CallRig::active() const
{
    const auto& call = m_rig.phone->activeCall();
    if (!call)
        return nullptr;
    // If Phone has no SIP call id for the active call, no fake matches and the result is null.
    const auto id = m_rig.phone->sipCallId(call->uuid);
    for (const auto& fake : m_calls) {
        if (id && fake->callId() == *id)
            return fake;
    }
    return nullptr;
}

void CallRig::reset()
{
    // The conference is ended only when Live holds one, so a reset without holdConference sends no
    // frame.
    if (m_live && m_live->conference())
        feed(*m_live, "delta", {{"op", "end"}});
    for (const auto& fake : m_calls)
        m_rig.report(fake, core::CallState::ended(QStringLiteral("remote")));
    m_calls.clear();
    m_rig.settle();
    // Without a lingering ended call, Phone is already idle.
    if (!m_rig.phone->endedCall())
        return;
    // A refused call's reason stays a while; the next call takes its place, as for a user.
    dialOut(QStringLiteral("0"));
    if (const auto& call = m_rig.phone->activeCall())
        m_rig.phone->hangUp(call->uuid);
    m_calls.clear();
    m_rig.settle();
}

void CallRig::ringIn(const QString& remote, const QString& name)
{
    // An empty name becomes nullopt, so the core reports no name rather than an empty one.
    m_calls.push_back(m_rig.ring(remote, name.isEmpty() ? std::nullopt : std::optional(name)));
}

void CallRig::dialOut(const QString& number)
{
    // Only a call that dialed actually returns is tracked; settling runs the queued events so
    // Phone sees it before the next step.
    if (auto call = m_rig.dialed(number))
        m_calls.push_back(call);
    m_rig.settle();
}

void CallRig::reportRinging()
{
    if (auto call = active())
        m_rig.report(call, core::CallState::ringing());
}

void CallRig::reportConnected()
{
    if (auto call = active()) {
        m_rig.report(call, core::CallState::connected());
        // After connecting, the audio is settled too, so the window shows a call with its audio.
        m_rig.audioSettled();
    }
}

void CallRig::reportHeld()
{
    if (auto call = active())
        m_rig.report(call, core::CallState::held());
}

void CallRig::reportTransferring()
{
    if (auto call = active())
        m_rig.report(call, core::CallState::transferring());
}

void CallRig::reportEnded()
{
    if (auto call = active())
        m_rig.report(call, core::CallState::ended(QStringLiteral("remote")));
}

void CallRig::reportRefused(int status, const QString& reason)
{
    if (auto call = active())
        m_rig.report(call, core::CallState::ended(reason, status));
}

void CallRig::answer()
{
    if (auto call = active())
        m_rig.answerAndConnect(call);
}

void CallRig::holdAndCall(const QString& number, const QString& name)
{
    // The lookup names only `number`, and only when a name is given; it stays in place after this
    // call.
    m_rig.directoryCopy.lookup = [number, name](const QString& asked) -> std::optional<QString> {
        if (asked == number && !name.isEmpty())
            return name;
        return std::nullopt;
    };
    dialOut(number);
    // Acts on whichever call Phone holds active after dialOut settled.
    reportConnected();
}

void CallRig::refuseTone(const QString& tone)
{
    if (auto call = active())
        call->fail(QStringLiteral("dtmf:") + tone, core::CoreError::message("not a tone"));
}

QStringList CallRig::operations() const
{
    const auto call = active();
    // No active call gives an empty list.
    return call ? call->operations() : QStringList();
}

void CallRig::settle()
{
    m_rig.settle();
}

QString CallRig::picturePath(const QString& name) const
{
    // Without KQ_PICTURES_DIR the pictures go to the working directory; the folder is created when
    // missing.
    const QDir out(qEnvironmentVariable("KQ_PICTURES_DIR", QStringLiteral(".")));
    out.mkpath(QStringLiteral("."));
    // Worked: "ringing" with KQ_COLOR_SCHEME unset gives ringing-light.png.
    return out.filePath(
        QStringLiteral("%1-%2.png")
            .arg(name, qEnvironmentVariable("KQ_COLOR_SCHEME", QStringLiteral("light"))));
}

} // namespace kq::fakes
