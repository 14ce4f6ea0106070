#include "CallControl.h"

#include "Services.h"
#include "live/Live.h"
#include "telephony/Phone.h"

namespace kq::ui {

CallControl::CallControl(QObject* parent)
    : CallControl(Services::objects().phone, Services::objects().live, parent)
{}

CallControl::CallControl(Phone* phone, Live* live, QObject* parent)
    : QObject(parent), m_phone(phone), m_live(live)
{
    if (m_live) {
        connect(m_live, &Live::currentCallChanged, this, &CallControl::liveCallChanged);
        connect(m_live, &Live::currentLegsChanged, this, &CallControl::legsChanged);
    }
    if (!m_phone)
        return;
    connect(m_phone, &Phone::activeCallChanged, this, &CallControl::follow);
    follow();
}

bool CallControl::hasCallQuality() const
{
    return m_live && m_live->currentCall() && m_live->currentCall()->quality.has_value();
}

int CallControl::callQuality() const
{
    return hasCallQuality() ? int(*m_live->currentCall()->quality) : 0;
}

QVariant CallControl::legs() const
{
    return QVariant::fromValue(m_live ? m_live->currentLegs() : QList<live::Leg>());
}

void CallControl::follow()
{
    const auto& call = m_phone->activeCall();
    const QString id = call ? call->uuid.toString(QUuid::WithoutBraces) : QString();
    if (id == m_callId)
        return;
    m_callId = id;
    emit callIdChanged();
}

void CallControl::hangUp()
{
    if (m_phone && m_phone->activeCall())
        m_phone->hangUp(m_phone->activeCall()->uuid);
}

void CallControl::toggleMute()
{
    if (!m_phone || !m_phone->activeCall())
        return;
    const auto call = *m_phone->activeCall();
    m_phone->toggleMute(!call.muted, call.uuid);
}

bool CallControl::sendDigits(const QString& digits)
{
    if (!m_phone || !m_phone->activeCall())
        return false;
    return m_phone->sendDTMF(digits, m_phone->activeCall()->uuid);
}

} // namespace kq::ui
