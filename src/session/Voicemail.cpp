/*
 * Keeps the signed-in user's voicemail list in a list model, loads it through the session's API,
 * and changes it optimistically. loadVoicemail, markRead and deleteVoicemail await their request
 * through scopedAnswer. They drop any answer that arrives after the object is gone or after the
 * session generation has moved on. The screen's invokable methods look a message up by id and
 * start these tasks without awaiting them. Audio is fetched on demand into a folder per server and
 * user, and served from there afterwards. setMessages is the only place here that changes the
 * list, and it keeps the unread count in step.
 */
#include "session/Voicemail.h"
#include "session/HashedName.h"

#include "data/API.h"
#include "data/Endpoints.h"
#include "data/ReadPatch.h"
#include "platform/CacheFolder.h"
#include "platform/PrivateFiles.h"
#include "session/FailureText.h"
#include "session/ScopedAnswer.h"
#include "session/SessionScope.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <stdexcept>

namespace kq {

namespace {

// The request or the user is no longer the one the audio was asked for.
[[noreturn]] void cancelled()
{
    // A transport error with the cancelled code, so callers handle it the same way as an aborted
    // request.
    throw API::TransportError(QNetworkReply::OperationCanceledError,
                              QStringLiteral("The request was cancelled."));
}

} // namespace

Voicemail::Voicemail(SessionScope& scope, QObject* parent) : ReportingFeature(scope, parent) {}

Voicemail::~Voicemail() = default;

QString Voicemail::audioRoot()
{
    return cacheFolder() + QStringLiteral("/voicemail");
}

QString Voicemail::audioFolder(const QUrl& server, const QString& userId)
{
    // The newline keeps the server and the user id from running together, so two different pairs
    // never hash the same input.
    return audioRoot() + u'/' +
           hashedName(server.toString(QUrl::FullyEncoded).toUtf8() + '\n' + userId.toUtf8());
}

QString Voicemail::audioFileName(const QString& messageId)
{
    return hashedName(messageId.toUtf8()) + QStringLiteral(".audio");
}

QString Voicemail::audioPath(const QString& messageId) const
{
    const API* api = m_scope.api();
    const std::optional<Me> me = m_scope.me();
    // With no client or no user there is no folder, and the empty path tells callers that no file
    // applies.
    if (!api || !me)
        return {};
    return audioFolder(api->server(), me->id) + u'/' + audioFileName(messageId);
}

int Voicemail::unreadVoicemailCount() const
{
    return m_unread;
}

QCoro::Task<> Voicemail::loadVoicemail()
{
    const std::optional<Me> me = m_scope.me();
    API* api = m_scope.api();
    // Before the profile is read nothing is known about the box: still loading.
    if (!me || !api)
        co_return;
    // The profile is read but there is no box: the load is done, with an empty list.
    if (!me->voicemailBoxId) {
        setLoaded(true);
        co_return;
    }
    // m_loads counts overlapping loads, so loading flips only at the first start and the last end.
    // With two loads running there is one signal at 0→1 and one at 1→0.
    if (++m_loads == 1)
        emit loadingChanged();
    const auto answer = co_await scopedAnswer(
        m_scope, this,
        api->get<QList<VoicemailMessage>>(Endpoints::voicemailMessages(*me->voicemailBoxId)));
    // The object is gone, so even the counter must not be touched.
    if (answer.featureGone)
        co_return;
    if (--m_loads == 0)
        emit loadingChanged();
    // A stale answer still ends its share of loading, but it must not set the list or loaded for
    // the new user.
    if (answer.stale)
        co_return;
    if (answer.value) {
        setMessages(*answer.value);
        setLoadError({});
    } else if (answer.signedOut()) {
        m_scope.signedOutByServer();
    } else {
        setLoadError(answer.failureText());
    }
    setLoaded(true);
}

QCoro::Task<QUrl> Voicemail::voicemailAudio(VoicemailMessage message)
{
    API* api = m_scope.api();
    const QString path = audioPath(message.id);
    // This throws before any suspension, so no request leaves without a user to file the audio
    // under.
    if (!api || path.isEmpty())
        cancelled();
    // Only whole files are ever in place (written aside, then renamed); an empty one is not
    // served, nor a link in a file's place.
    if (const QFileInfo held(path); !held.isSymLink() && held.size() > 0)
        co_return QUrl::fromLocalFile(path);

    // The generation and the guard are taken before the await; after it, a sign-out or a destroyed
    // object must not get a file written into the new user's cache.
    const quint64 generation = m_scope.generation();
    QPointer<Voicemail> self(this);
    const API::Answer answer = co_await api->send(Endpoints::voicemailAudio(message.id), "GET",
                                                  std::nullopt, {}, API::AnswerKind::Audio);
    if (!self || !m_scope.isCurrent(generation))
        cancelled();
    // An error page or anything else that is not sound is never kept as the message's audio.
    const QByteArray type = answer.header("Content-Type").trimmed().toLower();
    // The type is compared trimmed and in lower case, so "Audio/MPEG " passes and "text/html" is
    // refused.
    if (!type.startsWith("audio/"))
        throw std::runtime_error("The voicemail audio arrived in a form that cannot be played.");
    const QByteArray length = answer.header("Content-Length");
    // A missing Content-Length skips the size check. A header of "1000" with a 900-byte body
    // counts as incomplete, and so does an empty body.
    if (answer.body.isEmpty() || (!length.isNull() && length.toLongLong() != answer.body.size()))
        throw std::runtime_error("The voicemail audio arrived incomplete.");

    // Per the header, PrivateFiles writes aside and then renames, so the early check above only
    // ever sees whole files.
    if (!PrivateFiles::write(path, answer.body))
        throw std::runtime_error("The voicemail audio could not be stored.");
    co_return QUrl::fromLocalFile(path);
}

QCoro::Task<> Voicemail::markRead(VoicemailMessage message, bool read)
{
    API* api = m_scope.api();
    const std::optional<VoicemailMessage> held = find(message.id);
    if (!api || !held)
        co_return;
    // Read marks carry the current UTC time in ISO form; unread clears the mark.
    VoicemailMessage marked = *held;
    marked.readAt =
        read ? std::optional(QDateTime::currentDateTimeUtc().toString(Qt::ISODate)) : std::nullopt;
    // The lookup is by whole-value equality, so an entry a reload has changed since is left alone
    // rather than overwritten.
    const auto replace = [this](const VoicemailMessage& from, const VoicemailMessage& to) {
        QList<VoicemailMessage> next = voicemail();
        const auto it = std::find(next.begin(), next.end(), from);
        if (it == next.end())
            return;
        *it = to;
        setMessages(next);
    };
    replace(*held, marked);

    const auto answer = co_await scopedAnswer(
        m_scope, this, api->patch(Endpoints::voicemailMessage(message.id), ReadPatch{read}));
    // A stale or orphaned answer leaves the list to whoever now owns it; a success keeps the
    // optimistic mark.
    if (answer.featureGone || answer.stale || answer.value)
        co_return;
    // The server kept the old mark: so does the list, unless a load has replaced it since.
    replace(marked, *held);
    report(answer.failureText());
}

QCoro::Task<> Voicemail::deleteVoicemail(VoicemailMessage message)
{
    API* api = m_scope.api();
    if (!api)
        co_return;
    // The path is computed before the await, so it names the file of the user who made the
    // request.
    const QString path = audioPath(message.id);

    // before is kept to put the message back if the server refuses.
    const QList<VoicemailMessage> before = voicemail();
    QList<VoicemailMessage> next = before;
    next.removeIf([&message](const VoicemailMessage& m) { return m.id == message.id; });
    setMessages(next);

    const auto answer = co_await scopedAnswer(
        m_scope, this, api->send(Endpoints::voicemailMessage(message.id), "DELETE"));
    if (answer.featureGone || answer.stale)
        co_return;
    if (answer.value) {
        // The path is empty when nobody was signed in, and then there is no file to remove.
        if (!path.isEmpty())
            QFile::remove(path);
        co_return;
    }
    // Back as it was while the list is reloaded, so a failing reload does not lose it.
    if (voicemail() == next)
        setMessages(before);
    report(answer.failureText());
    co_await loadVoicemail();
}

void Voicemail::reload()
{
    // The task runs without being awaited; per the header, loadVoicemail never throws.
    loadVoicemail();
}

void Voicemail::markMessageRead(const QString& messageId, bool read)
{
    if (const auto message = find(messageId))
        markRead(*message, read);
}

void Voicemail::deleteMessage(const QString& messageId)
{
    if (const auto message = find(messageId))
        deleteVoicemail(*message);
}

void Voicemail::fetchAudio(const QString& messageId)
{
    fetchAudioTask(messageId);
}

QCoro::Task<> Voicemail::fetchAudioTask(QString messageId)
{
    // The guard keeps signals from being emitted by a destroyed object once the fetch resumes.
    QPointer<Voicemail> self(this);
    VoicemailMessage message;
    message.id = messageId;
    std::optional<QUrl> file;
    std::optional<QString> failure;
    try {
        file = co_await voicemailAudio(message);
    } catch (const std::exception& error) {
        // Every exception becomes text for audioFailed, so the task started by fetchAudio never
        // ends in an exception.
        failure = failureText(error);
    }
    if (!self)
        co_return;
    if (file)
        emit audioReady(messageId, *file);
    else
        emit audioFailed(messageId, failure.value_or(QString()));
}

QCoro::Task<> Voicemail::load()
{
    co_await loadVoicemail();
}

void Voicemail::reset()
{
    // The signals fire only when a value changes; loadError is cleared through clearError.
    setMessages({});
    setLoaded(false);
    clearError();
    // A link in the folder's place goes, never what it points to: that is no file of ours.
    if (const QString root = audioRoot(); QFileInfo(root).isSymLink())
        QFile::remove(root);
    else
        QDir(root).removeRecursively();
}

// A linear scan by id; when ids repeat, the first match wins.
std::optional<VoicemailMessage> Voicemail::find(const QString& messageId) const
{
    for (const VoicemailMessage& message : voicemail())
        if (message.id == messageId)
            return message;
    return std::nullopt;
}

void Voicemail::setMessages(const QList<VoicemailMessage>& messages)
{
    m_model.setMessages(messages);
    // Unread means no readAt; three messages with one marked read give 2.
    const int unread = int(std::count_if(messages.begin(), messages.end(),
                                         [](const VoicemailMessage& m) { return !m.readAt; }));
    if (unread != m_unread) {
        m_unread = unread;
        emit unreadVoicemailCountChanged();
    }
}

void Voicemail::setLoaded(bool loaded)
{
    // Unchanged values emit nothing, so QML bindings are not re-evaluated without reason.
    if (loaded == m_loaded)
        return;
    m_loaded = loaded;
    emit loadedChanged();
}

void Voicemail::setLoadError(const QString& text)
{
    if (text == m_loadError)
        return;
    m_loadError = text;
    emit loadErrorChanged();
}

} // namespace kq
