#include "CallControl.h"

#include "Services.h"
#include "telephony/Phone.h"

namespace kq::ui {

CallControl::CallControl(QObject* parent) : CallControl(Services::objects().phone, parent) {}

CallControl::CallControl(Phone* phone, QObject* parent) : QObject(parent), m_phone(phone)
{
    if (!m_phone)
        return;
    connect(m_phone, &Phone::activeCallChanged, this, &CallControl::follow);
    follow();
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
