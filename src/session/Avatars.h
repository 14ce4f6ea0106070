#pragma once

#include "data/AvatarRef.h"
#include "platform/PictureDecoder.h"
#include "session/ReportingFeature.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace kq {

class API;

// Profile pictures: each one fetched at most once at a time however many views ask, kept in
// memory for the run and on disk across runs, keyed by server, path and version. Only a path
// on the dashboard's own origin is ever fetched, so a reference from the server cannot send
// the bearer token elsewhere. Also replaces and removes the user's own picture. Main thread
// only.
class Avatars : public kq::ReportingFeature { // qualified for the QML type registrar
    Q_OBJECT
    // A new picture of the user's is being uploaded or waits to be.
    Q_PROPERTY(bool uploading READ uploading NOTIFY uploadingChanged)

public:
    explicit Avatars(SessionScope& scope, QObject* parent = nullptr);
    ~Avatars() override;

    // The picture's bytes (a tile: see tileOf()), or nothing when it cannot be had (no server, a
    // foreign or malformed reference, a failed download, bytes that are no picture). Never throws.
    QCoro::Task<std::optional<QByteArray>> avatarImage(AvatarRef ref);
    // What memory holds for the reference on the current server, without waiting.
    std::optional<QByteArray> cachedImage(const AvatarRef& ref) const;
    // For views that draw at once: what memory holds, else nothing while the one fetch starts
    // (imageStored or imageMissing follows). A reference whose fetch failed is not fetched again
    // for this before `retryDelay` has passed, so a missing or broken picture costs one request
    // per delay, not one per redraw or per recreated row.
    std::optional<QByteArray> picture(const AvatarRef& ref);
    // A fetch of the reference runs on the current server.
    bool fetching(const AvatarRef& ref) const;
    static constexpr std::chrono::milliseconds defaultRetryDelay = std::chrono::minutes(5);
    void setRetryDelay(std::chrono::milliseconds delay) { m_retryDelay = delay; }
    // Replaces the user's picture with these JPEG bytes, then announces the new reference and
    // that the directory is outdated. A failure is reported. Never throws.
    QCoro::Task<> uploadAvatar(QByteArray jpeg);
    // Removes the user's picture; the same announcements follow. Never throws.
    QCoro::Task<> deleteAvatar();
    // Changes of the user's picture go to the server one at a time, in the order asked for; a
    // change asked for while one runs waits, and replaces any change already waiting, so the
    // newest picture is the one the server keeps and the views show.

    // For the views: the same, started and left to run.
    Q_INVOKABLE void upload(const QByteArray& jpeg);
    Q_INVOKABLE void remove();
    bool uploading() const;

    // Sign-out and reset: no error. Pictures stay cached; they are keyed by server.
    void reset() override;
    // Nothing to load: pictures are fetched when asked for.
    QCoro::Task<> load() override;

    // The relative path to request for a picture URL from the server, or nothing when it would
    // leave the server's origin ("https://elsewhere/...", "//elsewhere/...", "///elsewhere").
    static std::optional<QString> picturePath(const QUrl& server, const QString& url);
    static QString cacheFolder(const QUrl& server);
    static QString cacheFileName(const AvatarRef& ref);
    // What is kept of a server picture: the bytes decoded as a raster picture within the
    // budget (not larger than a profile picture can sensibly be) and scaled to `tileSide`,
    // written as PNG; empty when the bytes are no such picture. Any thread.
    static QByteArray tileOf(const QByteArray& bytes);
    static constexpr qsizetype maxPictureBytes = PictureDecoder::Budget().maxBytes;
    // The side of the largest tile a view draws, in device pixels.
    static constexpr int tileSide = PictureDecoder::tileSide;
    // Pictures fetched and decoded at once; others wait their turn. Each is held whole (up to
    // maxPictureBytes) from its download to the end of its decode: a list asking for a hundred
    // pictures at once would otherwise hold them all.
    static constexpr int picturesInFlight = 4;

signals:
    // Memory gained the picture of this reference.
    void imageStored(const kq::AvatarRef& ref);
    // A fetch of this reference brought no picture.
    void imageMissing(const kq::AvatarRef& ref);
    // The user's own picture is now this one (none: removed); the session updates `me`.
    void ownAvatarChanged(const std::optional<kq::AvatarRef>& avatar);
    // The directory's pictures changed: reload it in full, without an entity tag.
    void directoryOutdated();
    // A fetch ended; its waiters look at the memory cache.
    void fetchEnded(const QString& key);
    void uploadingChanged();

private:
    static QString key(const QUrl& server, const AvatarRef& ref);
    QCoro::Task<std::optional<QByteArray>> fetchAvatar(AvatarRef ref, QString file, API* api);
    // Uploads these bytes, or deletes the picture when there are none: now, or after the
    // change that runs.
    QCoro::Task<> changeAvatar(std::optional<QByteArray> jpeg);
    QCoro::Task<> sendChange(std::optional<QByteArray> jpeg);
    void noteUploading(bool before);

    QHash<QString, QByteArray> m_images;
    // When each failed reference may be fetched again for picture().
    QHash<QString, QDeadlineTimer> m_failed;
    std::chrono::milliseconds m_retryDelay = defaultRetryDelay;
    // References being fetched, at most one fetch each.
    QSet<QString> m_fetching;
    // Those waiting for the fetch of a reference to end, to take what it stored.
    QHash<QString, std::vector<std::shared_ptr<QPromise<void>>>> m_fetchWaiters;
    // Fetches downloading or decoding now, at most picturesInFlight, and those waiting for
    // their turn, first come first served: a fetch that ends hands its turn to the first.
    int m_inFlight = 0;
    std::deque<std::shared_ptr<QPromise<void>>> m_waitingTurns;
    // The change being sent (an upload when it has bytes) and the one waiting for it.
    bool m_changing = false;
    bool m_sendingUpload = false;
    std::optional<std::optional<QByteArray>> m_waitingChange;
};

} // namespace kq
