#include "CallRig.h"

#include "telephony/PhoneTestAccess.h"

#include "core/CoreError.h"

#include <QDir>

namespace kq::fakes {

CallRig::CallRig(PhoneRig& rig, QObject* parent) : QObject(parent), m_rig(rig) {}

std::shared_ptr<FakeCall> CallRig::active() const
{
    const auto& call = m_rig.phone->activeCall();
    if (!call)
        return nullptr;
    const auto id = m_rig.phone->sipCallId(call->uuid);
    for (const auto& fake : m_calls) {
        if (id && fake->callId() == *id)
            return fake;
    }
    return nullptr;
}

void CallRig::reset()
{
    for (const auto& fake : m_calls)
        m_rig.report(fake, core::CallState::ended(QStringLiteral("remote")));
    m_calls.clear();
    m_rig.settle();
    PhoneTestAccess::forgetEndedCall(*m_rig.phone);
}

void CallRig::ringIn(const QString& remote, const QString& name)
{
    m_calls.push_back(m_rig.ring(remote, name.isEmpty() ? std::nullopt : std::optional(name)));
}

void CallRig::dialOut(const QString& number)
{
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
    m_rig.directoryCopy.lookup = [number, name](const QString& asked) -> std::optional<QString> {
        if (asked == number && !name.isEmpty())
            return name;
        return std::nullopt;
    };
    dialOut(number);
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
    return call ? call->operations() : QStringList();
}

void CallRig::settle()
{
    m_rig.settle();
}

QString CallRig::picturePath(const QString& name) const
{
    const QDir out(qEnvironmentVariable("KQ_PICTURES_DIR", QStringLiteral(".")));
    out.mkpath(QStringLiteral("."));
    return out.filePath(
        QStringLiteral("%1-%2.png")
            .arg(name, qEnvironmentVariable("KQ_COLOR_SCHEME", QStringLiteral("light"))));
}

} // namespace kq::fakes
