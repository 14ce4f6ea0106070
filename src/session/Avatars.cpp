#include "session/Avatars.h"
#include "session/HashedName.h"

#include "data/API.h"
#include "data/AvatarResponse.h"
#include "data/Endpoints.h"
#include "platform/CacheFolder.h"
#include "platform/PictureDecoder.h"
#include "platform/PrivateFiles.h"
#include "session/FailureText.h"
#include "session/ScopedAnswer.h"
#include "session/SessionScope.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace kq {

namespace {

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto port = [](const QUrl& u) {
        return u.port(u.scheme() == QLatin1String("https") ? 443 : 80);
    };
    return a.scheme() == b.scheme() && a.host() == b.host() && port(a) == port(b);
}

} // namespace

Avatars::Avatars(SessionScope& scope, QObject* parent) : ReportingFeature(scope, parent) {}

Avatars::~Avatars() = default;

QString Avatars::key(const QUrl& server, const AvatarRef& ref)
{
    return server.toString(QUrl::FullyEncoded) + u'\n' + ref.url + u'\n' + ref.version;
}

QString Avatars::cacheFolder(const QUrl& server)
{
    return kq::cacheFolder() + QStringLiteral("/avatars/") +
           hashedName(server.toString(QUrl::FullyEncoded).toUtf8());
}

QString Avatars::cacheFileName(const AvatarRef& ref)
{
    return hashedName(ref.url.toUtf8() + '\n' + ref.version.toUtf8()) + QStringLiteral(".img");
}

std::optional<QString> Avatars::picturePath(const QUrl& server, const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (url.isEmpty() || !parsed.isValid() || !parsed.isRelative() || !parsed.authority().isEmpty())
        return std::nullopt;
    const QString path = Endpoints::picture(url);
    // What is left must not start a host ("//x") or a root of its own; backslashes are read as
    // slashes by some resolvers.
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\'))
        return std::nullopt;
    const QString base = server.toString(QUrl::FullyEncoded);
    const QUrl resolved =
        QUrl(base.endsWith(u'/') ? base : base + u'/').resolved(QUrl(path, QUrl::StrictMode));
    if (!sameOrigin(resolved, server))
        return std::nullopt;
    return path;
}

QByteArray Avatars::tileOf(const QByteArray& bytes)
{
    return PictureDecoder::tile(bytes, tileSide);
}

std::optional<QByteArray> Avatars::picture(const AvatarRef& ref)
{
    const API* api = m_scope.api();
    if (!api)
        return std::nullopt;
    const QString k = key(api->server(), ref);
    if (const auto it = m_images.constFind(k); it != m_images.cend())
        return *it;
    if (m_fetching.contains(k))
        return std::nullopt;
    if (const auto failed = m_failed.constFind(k);
        failed != m_failed.cend() && !failed->hasExpired())
        return std::nullopt;
    [[maybe_unused]] auto fetch = avatarImage(ref);
    return cachedImage(ref); // a fetch served from memory needs no wait
}

bool Avatars::fetching(const AvatarRef& ref) const
{
    const API* api = m_scope.api();
    return api && m_fetching.contains(key(api->server(), ref));
}

std::optional<QByteArray> Avatars::cachedImage(const AvatarRef& ref) const
{
    const API* api = m_scope.api();
    if (!api)
        return std::nullopt;
    const auto it = m_images.constFind(key(api->server(), ref));
    if (it == m_images.cend())
        return std::nullopt;
    return *it;
}

QCoro::Task<std::optional<QByteArray>> Avatars::avatarImage(AvatarRef ref)
{
    API* api = m_scope.api();
    if (!api)
        co_return std::nullopt;
    const QString k = key(api->server(), ref);
    if (const auto it = m_images.constFind(k); it != m_images.cend())
        co_return *it;

    QPointer<Avatars> self(this);
    if (m_fetching.contains(k)) {
        // Someone else's fetch is under way: wait for its end and take what it stored. A
        // promise of our own rather than the fetchEnded signal: an awaited signal that fires
        // again before its waiter resumed (another fetch ending in the same turn) leaves the
        // waiter's connection pointing at a finished frame.
        auto ended = std::make_shared<QPromise<void>>();
        ended->start();
        QFuture<void> done = ended->future();
        m_fetchWaiters[k].push_back(std::move(ended));
        co_await done;
        if (!self)
            co_return std::nullopt;
        co_return m_images.contains(k) ? std::optional(m_images.value(k)) : std::nullopt;
    }

    // Marked before anything waits, so no second fetch of the reference can start.
    m_fetching.insert(k);
    const QPointer<API> client(api);
    if (m_inFlight < picturesInFlight) {
        ++m_inFlight;
    } else {
        // Handed a turn by a fetch that ends (a turn dropped with this object ends the wait).
        auto turn = std::make_shared<QPromise<void>>();
        turn->start();
        QFuture<void> given = turn->future();
        m_waitingTurns.push_back(std::move(turn));
        co_await given;
        if (!self)
            co_return std::nullopt;
    }
    const QString file = cacheFolder(api->server()) + u'/' + cacheFileName(ref);
    // Not a conditional expression around co_await: GCC 12 destroys its temporaries twice.
    std::optional<QByteArray> bytes;
    if (client)
        bytes = co_await fetchAvatar(ref, file, api);
    if (!self)
        co_return bytes;
    if (m_waitingTurns.empty()) {
        --m_inFlight;
    } else {
        const std::shared_ptr<QPromise<void>> next = std::move(m_waitingTurns.front());
        m_waitingTurns.pop_front();
        next->finish();
    }
    m_fetching.remove(k);
    if (bytes) {
        m_failed.remove(k);
        m_images.insert(k, *bytes);
        emit imageStored(ref);
    } else {
        m_failed.insert(k, QDeadlineTimer(m_retryDelay));
        emit imageMissing(ref);
    }
    for (const std::shared_ptr<QPromise<void>>& waiter : m_fetchWaiters.take(k))
        waiter->finish();
    emit fetchEnded(k);
    co_return bytes;
}

QCoro::Task<std::optional<QByteArray>> Avatars::fetchAvatar(AvatarRef ref, QString file, API* api)
{
    // The client goes with its server; a decode below may outlast it.
    const QPointer<API> client(api);
    // The disk keeps tiles made here; anything else found there (another program's file, a
    // damaged one) is decoded with the same care as a download.
    if (const QFileInfo info(file);
        info.isFile() && info.size() > 0 && info.size() <= maxPictureBytes) {
        QFile cached(file);
        if (cached.open(QIODevice::ReadOnly)) {
            QByteArray tile = co_await QtConcurrent::run(PictureDecoder::pool(), &Avatars::tileOf,
                                                         cached.read(info.size()));
            if (!tile.isEmpty())
                co_return tile;
        }
    }
    if (!client)
        co_return std::nullopt;
    const std::optional<QString> path = picturePath(api->server(), ref.url);
    if (!path)
        co_return std::nullopt;

    std::optional<QByteArray> bytes;
    try {
        const API::Answer answer =
            co_await api->send(*path, "GET", std::nullopt, {}, API::AnswerKind::Picture);
        bytes = answer.body;
    } catch (const std::exception&) {
        // No picture: the view shows initials, and the next ask tries again.
    }
    if (!bytes)
        co_return std::nullopt;
    // Decoded away from the GUI thread; only the small tile is kept, never the server's bytes.
    QByteArray tile =
        co_await QtConcurrent::run(PictureDecoder::pool(), &Avatars::tileOf, std::move(*bytes));
    if (tile.isEmpty())
        co_return std::nullopt;
    PrivateFiles::writeSoon(file, tile);
    co_return tile;
}

QCoro::Task<> Avatars::uploadAvatar(QByteArray jpeg)
{
    co_await changeAvatar(std::move(jpeg));
}

QCoro::Task<> Avatars::deleteAvatar()
{
    co_await changeAvatar(std::nullopt);
}

void Avatars::upload(const QByteArray& jpeg)
{
    [[maybe_unused]] auto task = uploadAvatar(jpeg);
}

void Avatars::remove()
{
    [[maybe_unused]] auto task = deleteAvatar();
}

bool Avatars::uploading() const
{
    return (m_changing && m_sendingUpload) || (m_waitingChange && m_waitingChange->has_value());
}

void Avatars::noteUploading(bool before)
{
    if (uploading() != before)
        emit uploadingChanged();
}

QCoro::Task<> Avatars::changeAvatar(std::optional<QByteArray> jpeg)
{
    const bool before = uploading();
    if (m_changing) {
        m_waitingChange = std::move(jpeg);
        noteUploading(before);
        co_return;
    }
    m_changing = true;
    QPointer<Avatars> self(this);
    std::optional<QByteArray> next = std::move(jpeg);
    for (;;) {
        const bool wasUploading = uploading();
        m_sendingUpload = next.has_value();
        noteUploading(wasUploading);
        co_await sendChange(std::move(next));
        if (!self)
            co_return;
        if (!m_waitingChange)
            break;
        next = std::move(*m_waitingChange);
        m_waitingChange.reset();
    }
    const bool wasUploading = uploading();
    m_changing = false;
    m_sendingUpload = false;
    noteUploading(wasUploading);
}

QCoro::Task<> Avatars::sendChange(std::optional<QByteArray> jpeg)
{
    API* api = m_scope.api();
    if (!api)
        co_return;
    const QUrl server = api->server();
    const QString path = Endpoints::avatar();
    // An upload answers with the new picture's reference; a removal with nothing to read.
    const auto answer = co_await scopedAnswer(
        m_scope, this,
        [](API* api, QString path,
           std::optional<QByteArray> jpeg) -> QCoro::Task<std::optional<AvatarRef>> {
            if (!jpeg) {
                co_await api->send(path, "DELETE");
                co_return std::nullopt;
            }
            co_return (co_await api->upload<AvatarResponse>(path, *jpeg, "image/jpeg")).avatar;
        }(api, path, jpeg));
    if (answer.featureGone || answer.stale)
        co_return;
    if (!answer.value) {
        report(answer.failureText());
        co_return;
    }
    const std::optional<AvatarRef>& avatar = *answer.value;
    if (jpeg && avatar) {
        // Shown at once, without a download of what was just sent.
        m_images.insert(key(server, *avatar), *jpeg);
        emit imageStored(*avatar);
    }
    emit ownAvatarChanged(avatar);
    emit directoryOutdated();
}

QCoro::Task<> Avatars::load()
{
    co_return;
}

void Avatars::reset()
{
    // A change still waiting belongs to the user who asked for it.
    const bool before = uploading();
    m_waitingChange.reset();
    noteUploading(before);
    // A picture that failed while signed out may well load for the next user.
    m_failed.clear();
    clearError();
}

} // namespace kq
