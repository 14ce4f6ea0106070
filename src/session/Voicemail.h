#pragma once

#include "data/VoicemailMessage.h"
#include "session/ReportingFeature.h"
#include "session/VoicemailMessageModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace kq {

// The user's voicemail box: its messages, their audio for playback, read marks and deletion,
// and the unread count. Audio is kept in a private folder (0700) of the cache, one folder per
// server and user, under names no message id can steer; it goes when the message is deleted
// here and at sign-out. Main thread only.
class Voicemail : public kq::ReportingFeature { // qualified for the QML type registrar
    Q_OBJECT
    Q_PROPERTY(kq::VoicemailMessageModel* messages READ messages CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    Q_PROPERTY(int unreadCount READ unreadVoicemailCount NOTIFY unreadVoicemailCountChanged)

public:
    explicit Voicemail(SessionScope& scope, QObject* parent = nullptr);
    ~Voicemail() override;

    const QList<VoicemailMessage>& voicemail() const { return m_model.messages(); }
    VoicemailMessageModel* messages() { return &m_model; }
    // False until a load has ended for the signed-in user; a box-less user counts as loaded
    // only once the profile has been read, so the screen never says "No messages" too early.
    bool loaded() const { return m_loaded; }
    bool loading() const { return m_loads > 0; }
    // The last failed load's text; empty after a successful load. Survives reset.
    const QString& loadError() const { return m_loadError; }
    int unreadVoicemailCount() const;

    // Reads the box's messages. A signed-out failure has the session reset; other failures
    // go to loadError and keep the list. Never throws.
    QCoro::Task<> loadVoicemail();
    // The message's audio as a local file, fetched once and served from the private cache
    // after. Throws what the request or the write threw.
    QCoro::Task<QUrl> voicemailAudio(VoicemailMessage message);
    // Marks at once, then tells the server; a refusal is undone and reported. Never throws.
    QCoro::Task<> markRead(VoicemailMessage message, bool read);
    // Removes at once, then tells the server; a refusal puts the message back, reloads and is
    // reported. The audio file goes once the server has deleted the message. Never throws.
    QCoro::Task<> deleteVoicemail(VoicemailMessage message);

    // For the voicemail screen: the same operations by message id.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void markMessageRead(const QString& messageId, bool read);
    Q_INVOKABLE void deleteMessage(const QString& messageId);
    // Ends with audioReady or audioFailed for that id.
    Q_INVOKABLE void fetchAudio(const QString& messageId);

    // Sign-out and reset: no messages, not loaded, every cached audio file removed.
    void reset() override;
    // The set-up after sign-in: loadVoicemail().
    QCoro::Task<> load() override;

    // The folder that holds all cached audio, and the one of a server and user inside it.
    static QString audioRoot();
    static QString audioFolder(const QUrl& server, const QString& userId);
    // The file name of a message's audio: a hash of its id.
    static QString audioFileName(const QString& messageId);

signals:
    void loadedChanged();
    void loadingChanged();
    void loadErrorChanged();
    void unreadVoicemailCountChanged();
    void audioReady(const QString& messageId, const QUrl& file);
    void audioFailed(const QString& messageId, const QString& text);

private:
    void setMessages(const QList<VoicemailMessage>& messages);
    void setLoaded(bool loaded);
    void setLoadError(const QString& text);
    std::optional<VoicemailMessage> find(const QString& messageId) const;
    // The current user's audio file of a message; empty when nobody is signed in.
    QString audioPath(const QString& messageId) const;
    QCoro::Task<> fetchAudioTask(QString messageId);

    VoicemailMessageModel m_model;
    bool m_loaded = false;
    int m_loads = 0;
    int m_unread = 0;
    QString m_loadError;
};

} // namespace kq
