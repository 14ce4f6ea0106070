/*
 * Holds guarded pointers to the Phone and Session the panel passes in, and reads the signed-in
 * user from the session afresh at each property read. userChanged follows the session's meChanged,
 * and the actions go to the profile or to the phone's active call. If a source is null or
 * destroyed, reads give empty values and actions do nothing.
 */
#include "TrayPanelModel.h"

#include "session/Profile.h"
#include "session/Session.h"
#include "telephony/Phone.h"

namespace kq {

TrayPanelModel::TrayPanelModel(QObject* parent) : QObject(parent) {}

Phone* TrayPanelModel::phone() const
{
    return m_phone;
}

void TrayPanelModel::setPhone(Phone* phone)
{
    if (phone == m_phone)
        return;
    m_phone = phone;
    emit sourcesChanged();
}

Session* TrayPanelModel::session() const
{
    return m_session;
}

void TrayPanelModel::setSession(Session* session)
{
    if (session == m_session)
        return;
    // Dropping every connection from the old session stops its meChanged from signalling this
    // model after the switch.
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    if (m_session)
        connect(m_session, &Session::meChanged, this, &TrayPanelModel::userChanged);
    emit sourcesChanged();
    // The user properties now come from another session, so they are announced as changed even
    // without a meChanged.
    emit userChanged();
}

QString TrayPanelModel::userName() const
{
    const std::optional<Me> me = m_session ? m_session->me() : std::nullopt;
    return me ? me->name : QString();
}

QString TrayPanelModel::userExtension() const
{
    const std::optional<Me> me = m_session ? m_session->me() : std::nullopt;
    // A user without an extension gives an empty string, the same as no user at all.
    return me ? me->extension_.value_or(QString()) : QString();
}

bool TrayPanelModel::doNotDisturb() const
{
    const std::optional<Me> me = m_session ? m_session->me() : std::nullopt;
    return me && me->dnd.value_or(false);
}

void TrayPanelModel::requestDoNotDisturb(bool wanted)
{
    if (!m_session || !m_session->me())
        return;
    [[maybe_unused]] auto task = m_session->profile().setDoNotDisturb(wanted);
}

void TrayPanelModel::setMuted(bool muted)
{
    if (!m_phone)
        return;
    // Acts on whichever call the phone reports as active at the moment of the request, identified
    // by its uuid.
    if (const auto& call = m_phone->activeCall())
        m_phone->toggleMute(muted, call->uuid);
}

void TrayPanelModel::hangUp()
{
    if (!m_phone)
        return;
    if (const auto& call = m_phone->activeCall())
        m_phone->hangUp(call->uuid);
}

} // namespace kq
