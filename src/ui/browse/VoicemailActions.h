#pragma once

#include "VoicemailPlayer.h"
#include "session/Voicemail.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kq {

// What the voicemail screen does with its messages: play one at a time through the screen's
// own player, mark read or unread, delete. The audio is fetched first; when it arrives it is
// played only if it is still the message asked for, the screen is still shown, no call is in
// progress and the message is still listed. Failures end in failed() with the text to show.
class VoicemailActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        kq::Voicemail* voicemail READ voicemail WRITE setVoicemail NOTIFY voicemailChanged REQUIRED)
    Q_PROPERTY(kq::VoicemailPlayer* player READ player CONSTANT)
    // Whether any call is in progress.
    Q_PROPERTY(bool callActive READ callActive WRITE setCallActive NOTIFY callActiveChanged)
    // Whether the screen is on show; hiding it stops playback.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

public:
    explicit VoicemailActions(QObject* parent = nullptr);
    // With a player of the caller's (a test's fake audio); the actions take it over.
    explicit VoicemailActions(VoicemailPlayer* player, QObject* parent = nullptr);

    Voicemail* voicemail() const { return m_voicemail; }
    void setVoicemail(Voicemail* voicemail);
    VoicemailPlayer* player() const { return m_player; }
    bool callActive() const { return m_callActive; }
    void setCallActive(bool active);
    bool shown() const { return m_shown; }
    void setShown(bool shown);

    // The loaded message pauses or resumes (also during a call); another one is fetched and
    // started, and marked read once its audio plays.
    Q_INVOKABLE void play(const QString& messageId);
    // Stops the message first when it is the loaded one.
    Q_INVOKABLE void remove(const QString& messageId);
    // Marks an unread message read and a read one unread.
    Q_INVOKABLE void toggleRead(const QString& messageId);
    Q_INVOKABLE void stopPlayback();

    static QString duringCallText();

signals:
    void voicemailChanged();
    void callActiveChanged();
    void shownChanged();
    void failed(const QString& text);

private:
    void onAudioReady(const QString& messageId, const QUrl& file);
    void onAudioFailed(const QString& messageId, const QString& text);
    void onStarted(const QString& messageId);
    bool isListed(const QString& messageId) const;
    bool isUnread(const QString& messageId) const;

    QPointer<Voicemail> m_voicemail;
    VoicemailPlayer* m_player; // a child
    bool m_callActive = false;
    bool m_shown = true;
    // The message whose audio is on its way; only its arrival starts the player.
    QString m_pending;
    // The started message to mark read once it plays.
    QString m_markOnStart;
};

} // namespace kq
