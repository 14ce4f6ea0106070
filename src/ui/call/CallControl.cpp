/*
 * Keeps guarded pointers to Phone, Live and DirectoryStore and mirrors their state as properties:
 * the active call's id, the picture references of the active or just ended party and of the held
 * party, and the live feed's quality and legs. Each setter drops every connection from the old
 * source before wiring the new one, then recomputes at once so the properties match the new source
 * without waiting for its next signal. The actions look up the active call each time and act on
 * its uuid.
 */
#include "CallControl.h"

#include "live/Live.h"
#include "session/DirectoryStore.h"
#include "telephony/Phone.h"

namespace kq::ui {

CallControl::CallControl(QObject* parent) : QObject(parent) {}

Phone* CallControl::phone() const
{
    return m_phone;
}

Live* CallControl::live() const
{
    return m_live;
}

DirectoryStore* CallControl::directory() const
{
    return m_directory;
}

void CallControl::setPhone(Phone* phone)
{
    if (phone == m_phone)
        return;
    // With null signal and slot, every connection from the old phone to this object is removed, so
    // follow and findPictures stop hearing it.
    if (m_phone)
        disconnect(m_phone, nullptr, this, nullptr);
    m_phone = phone;
    if (m_phone) {
        connect(m_phone, &Phone::activeCallChanged, this, &CallControl::follow);
        // activeCallChanged drives both follow and findPictures; ended and held changes touch only
        // the pictures.
        connect(m_phone, &Phone::activeCallChanged, this, &CallControl::findPictures);
        connect(m_phone, &Phone::endedCallChanged, this, &CallControl::findPictures);
        connect(m_phone, &Phone::heldCallChanged, this, &CallControl::findPictures);
    }
    emit sourcesChanged();
    follow();
    findPictures();
}

void CallControl::setLive(Live* live)
{
    if (live == m_live)
        return;
    if (m_live)
        disconnect(m_live, nullptr, this, nullptr);
    m_live = live;
    if (m_live) {
        connect(m_live, &Live::currentCallChanged, this, &CallControl::liveCallChanged);
        connect(m_live, &Live::currentLegsChanged, this, &CallControl::legsChanged);
    }
    emit sourcesChanged();
    // Emitted at once because the quality and legs properties read straight from m_live, so they
    // change with the source.
    emit liveCallChanged();
    emit legsChanged();
}

void CallControl::setDirectory(DirectoryStore* directory)
{
    if (directory == m_directory)
        return;
    if (m_directory)
        disconnect(m_directory, nullptr, this, nullptr);
    m_directory = directory;
    if (m_directory)
        connect(m_directory, &DirectoryStore::directoryChanged, this, &CallControl::findPictures);
    emit sourcesChanged();
    findPictures();
}

void CallControl::findPictures()
{
    const auto pictureOf = [this](const std::optional<Phone::ActiveCall>& call) {
        // A picture needs both a call and a directory; otherwise an invalid QVariant.
        return call && m_directory ? m_directory->colleagueAvatarFor(call->remote) : QVariant();
    };
    // The call that just ended without going through stays on screen a moment.
    const QVariant caller =
        m_phone ? pictureOf(m_phone->activeCall() ? m_phone->activeCall() : m_phone->endedCall())
                : QVariant();
    const QVariant held = m_phone ? pictureOf(m_phone->heldCall()) : QVariant();
    // Equal references emit nothing, so a directory change that does not touch these parties does
    // not redraw the pictures.
    if (caller == m_callerAvatar && held == m_heldAvatar)
        return;
    m_callerAvatar = caller;
    m_heldAvatar = held;
    emit picturesChanged();
}

bool CallControl::hasCallQuality() const
{
    return m_live && m_live->currentCall() && m_live->currentCall()->quality.has_value();
}

int CallControl::callQuality() const
{
    // 0 without a quality, which is also the Good value in CallStats, so hasCallQuality must be
    // read first.
    return hasCallQuality() ? int(*m_live->currentCall()->quality) : 0;
}

QVariant CallControl::legs() const
{
    return QVariant::fromValue(m_live ? m_live->currentLegs() : QList<live::Leg>());
}

void CallControl::follow()
{
    // An empty id means no active call, so losing the call also emits callIdChanged.
    const QString id = m_phone && m_phone->activeCall()
                           ? m_phone->activeCall()->uuid.toString(QUuid::WithoutBraces)
                           : QString();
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
    // The call is copied once so the muted flag and uuid come from the same state; toggleMute gets
    // the opposite of the current mute.
    const auto call = *m_phone->activeCall();
    m_phone->toggleMute(!call.muted, call.uuid);
}

bool CallControl::sendDigits(const QString& digits)
{
    if (!m_phone || !m_phone->activeCall())
        return false;
    // Returns sendDTMF's own result.
    return m_phone->sendDTMF(digits, m_phone->activeCall()->uuid);
}

} // namespace kq::ui
