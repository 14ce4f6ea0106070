/*
 * Connects a Voicemail source to a VoicemailPlayer. play() asks for the audio and keeps the asked
 * id in m_pending. The audio's arrival starts the player only if every check still passes, and
 * notes in m_markOnStart whether to mark the message read. The player's started signal then calls
 * onStarted to do the marking. stopPlayback, remove and a change of source clear this pending
 * state.
 */
#include "VoicemailActions.h"

#include "session/Voicemail.h"

#include <algorithm>

namespace kq {

VoicemailActions::VoicemailActions(QObject* parent) : VoicemailActions(new VoicemailPlayer, parent)
{}

VoicemailActions::VoicemailActions(VoicemailPlayer* player, QObject* parent)
    : QObject(parent), m_player(player)
{
    // As a child, the player is deleted together with this object, including one the caller passed
    // in.
    m_player->setParent(this);
    connect(m_player, &VoicemailPlayer::started, this, &VoicemailActions::onStarted);
    connect(m_player, &VoicemailPlayer::failed, this,
            [this](const QString& messageId, const QString& text) {
                // A failed start leaves nothing to mark read.
                if (messageId == m_markOnStart)
                    m_markOnStart.clear();
                emit failed(text);
            });
}

QString VoicemailActions::duringCallText()
{
    return tr("Voicemail can be played after the call.");
}

void VoicemailActions::setVoicemail(Voicemail* voicemail)
{
    if (voicemail == m_voicemail)
        return;
    // Replies from the source being left can no longer reach this object.
    if (m_voicemail)
        disconnect(m_voicemail, nullptr, this, nullptr);
    m_voicemail = voicemail;
    // A reply from the new source carrying the same id cannot start playback nobody asked for
    // there.
    m_pending.clear();
    if (m_voicemail) {
        connect(m_voicemail, &Voicemail::audioReady, this, &VoicemailActions::onAudioReady);
        connect(m_voicemail, &Voicemail::audioFailed, this, &VoicemailActions::onAudioFailed);
    }
    emit voicemailChanged();
}

void VoicemailActions::setCallActive(bool active)
{
    if (active == m_callActive)
        return;
    m_callActive = active;
    emit callActiveChanged();
}

void VoicemailActions::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (!m_shown)
        stopPlayback();
    emit shownChanged();
}

void VoicemailActions::play(const QString& messageId)
{
    if (messageId.isEmpty() || !m_voicemail)
        return;
    // The loaded message only pauses or resumes. This comes before the call check, so it also
    // works during a call.
    if (m_player->current() == messageId) {
        m_player->toggle();
        return;
    }
    if (m_callActive) {
        emit failed(duringCallText());
        return;
    }
    // Only the latest request counts; arrivals for earlier ids are ignored in onAudioReady.
    m_pending = messageId;
    m_voicemail->fetchAudio(messageId);
}

void VoicemailActions::onAudioReady(const QString& messageId, const QUrl& file)
{
    if (messageId != m_pending)
        return;
    m_pending.clear();
    // The world may have moved on while the audio came.
    if (!m_shown || !isListed(messageId))
        return;
    if (m_callActive) {
        emit failed(duringCallText());
        return;
    }
    // The id is noted only for an unread message; an empty one makes onStarted do nothing.
    m_markOnStart = isUnread(messageId) ? messageId : QString();
    m_player->start(file, messageId);
}

void VoicemailActions::onAudioFailed(const QString& messageId, const QString& text)
{
    if (messageId != m_pending)
        return;
    m_pending.clear();
    emit failed(text);
}

void VoicemailActions::onStarted(const QString& messageId)
{
    if (messageId != m_markOnStart || !m_voicemail)
        return;
    m_markOnStart.clear();
    // Read state is checked again, since the user may have changed it while the audio was
    // starting.
    if (isUnread(messageId))
        m_voicemail->markMessageRead(messageId, true);
}

void VoicemailActions::remove(const QString& messageId)
{
    // Playback stops before the delete, and a pending fetch for the message is forgotten, so its
    // arrival starts nothing.
    if (m_player->current() == messageId)
        m_player->stop();
    if (m_pending == messageId)
        m_pending.clear();
    if (m_voicemail)
        m_voicemail->deleteMessage(messageId);
}

void VoicemailActions::toggleRead(const QString& messageId)
{
    if (m_voicemail && isListed(messageId))
        m_voicemail->markMessageRead(messageId, isUnread(messageId));
}

void VoicemailActions::stopPlayback()
{
    m_pending.clear();
    m_markOnStart.clear();
    m_player->stop();
}

bool VoicemailActions::isListed(const QString& messageId) const
{
    if (!m_voicemail)
        return false;
    const auto& messages = m_voicemail->voicemail();
    return std::any_of(messages.begin(), messages.end(),
                       [&messageId](const VoicemailMessage& m) { return m.id == messageId; });
}

bool VoicemailActions::isUnread(const QString& messageId) const
{
    if (!m_voicemail)
        return false;
    for (const VoicemailMessage& message : m_voicemail->voicemail())
        if (message.id == messageId)
            return !message.readAt;
    // An id not in the list counts as read, so nothing is marked.
    return false;
}

} // namespace kq
