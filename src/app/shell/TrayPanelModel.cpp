#include "TrayPanelModel.h"

#include "session/CallHistory.h"
#include "session/CallHistoryModel.h"
#include "session/Profile.h"
#include "session/Session.h"
#include "telephony/Phone.h"

namespace kq {

TrayPanelModel::TrayPanelModel(Phone& phone, Session& session, QObject* parent)
    : QObject(parent), m_phone(phone), m_session(session),
      m_history(std::make_unique<CallHistoryModel>(session.history(), phone.recents()))
{
    connect(&session, &Session::meChanged, this, &TrayPanelModel::userChanged);
    connect(&session, &Session::meChanged, this, &TrayPanelModel::updateIdentity);
    connect(&phone, &Phone::accountChanged, this, &TrayPanelModel::updateIdentity);
    updateIdentity();
}

TrayPanelModel::~TrayPanelModel() = default;

QString TrayPanelModel::userName() const
{
    const std::optional<Me> me = m_session.me();
    return me ? me->name : QString();
}

QString TrayPanelModel::userExtension() const
{
    const std::optional<Me> me = m_session.me();
    return me ? me->extension_.value_or(QString()) : QString();
}

bool TrayPanelModel::doNotDisturb() const
{
    const std::optional<Me> me = m_session.me();
    return me && me->dnd.value_or(false);
}

CallHistoryModel* TrayPanelModel::history() const
{
    return m_history.get();
}

void TrayPanelModel::requestDoNotDisturb(bool wanted)
{
    if (!m_session.me())
        return;
    [[maybe_unused]] auto task = m_session.profile().setDoNotDisturb(wanted);
}

void TrayPanelModel::setMuted(bool muted)
{
    if (const auto& call = m_phone.activeCall())
        m_phone.toggleMute(muted, call->uuid);
}

void TrayPanelModel::hangUp()
{
    if (const auto& call = m_phone.activeCall())
        m_phone.hangUp(call->uuid);
}

void TrayPanelModel::updateIdentity()
{
    const std::optional<Me> me = m_session.me();
    CallHistoryIdentity identity;
    if (me) {
        identity.extension = me->extension_;
        identity.name = me->name;
    }
    if (!m_phone.account().username.isEmpty())
        identity.userNames.insert(m_phone.account().username);
    m_history->setIdentity(identity);
}

} // namespace kq
