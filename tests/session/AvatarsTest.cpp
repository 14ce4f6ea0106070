/*
 * Drives Avatars against the dev PBX of a SessionRig. Downloads are shared between askers and
 * limited in number. Pictures are kept as small tiles in memory and in a private cache folder per
 * server, and unusable files or replies count as missing. The user's own picture is uploaded or
 * deleted, with signals telling views to refresh. For each test, init starts a new session and a
 * new Avatars over an emptied cache folder. Tiles reach the disk on the private files' thread, so
 * every check of the folder first calls PrivateFiles::finishWrites.
 */
#include "session/Avatars.h"
#include "fakes/AwaitTask.h"
#include "fakes/FileModes.h"
#include "fakes/TestImages.h"
#include "platform/PrivateFiles.h"
#include "session/SessionTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace kq;
using namespace kq::test;
using devpbx::Fault;

namespace {

// Ten seconds, the upper bound for each wait on a fetch or an upload.
constexpr int kTimeout = 10000;
// The reference has a leading slash and version 1, while the PBX logs the route without that
// slash, as kBenRoute below; the request counts look up that route.
const AvatarRef kBen{QStringLiteral("/api/pictures/u-ben"), QStringLiteral("1")};
const QString kBenRoute = QStringLiteral("api/pictures/u-ben");

// JPEG bytes of a 16 by 16 one-colour image; the colour lets uploads be told apart when the
// server's bodies are compared.
QByteArray jpegBytes(Qt::GlobalColor colour = Qt::darkCyan)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// A PNG of this size in one colour: small as a file, however large as a picture.
QByteArray pngOfSize(int width, int height)
{
    // Format_Mono filled with 0 is one bit per pixel in one colour, so the compressed file stays
    // small while the decoded size grows with width times height.
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An SVG picture that draws a file of this computer.
QByteArray svgNamingLocalFile()
{
    // The image element points at an absolute path on this machine; the test that uses it expects
    // the download to fail like any other unusable reply.
    return QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                             "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"16\" "
                             "height=\"16\"><image width=\"16\" height=\"16\" "
                             "xlink:href=\"/usr/share/pixmaps/debian-logo.png\"/></svg>");
}

} // namespace

// Avatars is destroyed before the session in cleanup, the reverse of the order init builds them
// in, since Avatars is made on the session's scope.
class AvatarsTest : public QObject {
    Q_OBJECT

private slots:
    // Test mode makes QStandardPaths give test locations, so the cache folder removed in init is
    // not the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        m_session = std::make_unique<SessionRig>();
        QVERIFY(m_session->start(false));
        // The tiles of the test before are on the disk by now.
        PrivateFiles::finishWrites();
        // Removed only after finishWrites, so no write still waiting from the test before can
        // bring a tile back into the emptied folder.
        QDir(cacheFolder()).removeRecursively();
        // Made after the folder is emptied, so each test starts with neither a memory copy nor a
        // disk copy.
        m_avatars = std::make_unique<Avatars>(m_session->scope);
    }
    void cleanup()
    {
        m_avatars.reset();
        m_session.reset();
    }

    void concurrentAskersShareOneDownload()
    {
        // Both are started before either finishes, so the second asker finds the first one's
        // download already in flight.
        auto a = start(m_avatars->avatarImage(kBen));
        auto b = start(m_avatars->avatarImage(kBen));
        QVERIFY(QTest::qWaitFor([&] { return a->done && b->done; }, kTimeout));
        QVERIFY(a->value && *a->value);
        QCOMPARE(*b->value, *a->value);
        QVERIFY(!QImage::fromData(**a->value).isNull());
        // One GET for two askers shows that the download was shared.
        QCOMPARE(m_session->pbx().requests("GET", kBenRoute).size(), 1);
        QCOMPARE(m_avatars->cachedImage(kBen), *a->value);

        // From memory now, and from disk for a fresh run.
        QCOMPARE(await(m_avatars->avatarImage(kBen)).value, a->value);
        // The tile reaches the disk on the private files' thread.
        PrivateFiles::finishWrites();
        // A second Avatars has an empty memory cache, so this result can only come from the disk
        // tile; the count still at one GET shows there was no new download.
        Avatars nextRun(m_session->scope);
        QCOMPARE(await(nextRun.avatarImage(kBen)).value, a->value);
        QCOMPARE(m_session->pbx().requests("GET", kBenRoute).size(), 1);
    }

    // A list asking for many pictures at once (each held whole from its download to the end of
    // its decode) has only a few in flight at any time; every one still comes.
    void fewPicturesInFlight()
    {
        QList<AvatarRef> refs;
        for (const QJsonValue& user : m_session->pbx().company().list(QStringLiteral("users"))) {
            const QString id = user.toObject().value(QStringLiteral("id")).toString();
            if (user.toObject().value(QStringLiteral("avatar")).isObject())
                refs.append({QStringLiteral("/api/pictures/") + id, QStringLiteral("1")});
        }
        // More than twice the limit, so every slot fills and the later pictures must wait for one.
        QVERIFY(refs.size() > Avatars::picturesInFlight * 2);
        for (const AvatarRef& ref : refs)
            m_session->pbx().setFault("GET", ref.url.mid(1),
                                      Fault::delayed(std::chrono::milliseconds(50)));
        int inFlight = 0;
        int most = 0;
        connect(&m_session->pbx(), &devpbx::DevPbx::requestLogged, this,
                [&](const devpbx::HttpRequest& request) {
                    if (request.route.startsWith("api/pictures/"))
                        most = std::max(most, ++inFlight);
                });
        connect(m_avatars.get(), &Avatars::fetchEnded, this, [&] { --inFlight; });
        // Each asked twice: the second asker waits for the first one's fetch while the others
        // end around it.
        QList<std::shared_ptr<Outcome<std::optional<QByteArray>>>> fetches;
        for (const AvatarRef& ref : refs) {
            fetches.append(start(m_avatars->avatarImage(ref)));
            fetches.append(start(m_avatars->avatarImage(ref)));
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::all_of(fetches.cbegin(), fetches.cend(),
                                   [](const auto& f) { return f->done; });
            },
            kTimeout));
        // Entries come in pairs per reference: the first must carry a picture, and the second
        // asker must get the same bytes.
        for (qsizetype i = 0; i < fetches.size(); i += 2) {
            QVERIFY(fetches.at(i)->value && *fetches.at(i)->value);
            QCOMPARE(*fetches.at(i + 1)->value, *fetches.at(i)->value);
        }
        // Equal, not just at most: the slots were all used, so the limit is both kept and reached.
        QCOMPARE(most, Avatars::picturesInFlight);
    }

    void aNewVersionIsANewFile()
    {
        QVERIFY(*await(m_avatars->avatarImage(kBen)).value);
        // Same URL at version 2 is a new download and a second cache file, not an overwrite, so
        // after finishWrites the folder holds two files.
        const AvatarRef next{kBen.url, "2"};
        QVERIFY(*await(m_avatars->avatarImage(next)).value);
        QCOMPARE(m_session->pbx().requests("GET", kBenRoute).size(), 2);
        QVERIFY(Avatars::cacheFileName(next) != Avatars::cacheFileName(kBen));
        PrivateFiles::finishWrites();
        QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files).size(), 2);
        // The same reference on another server is another picture.
        QVERIFY(Avatars::cacheFolder(QUrl("http://127.0.0.1:1/")) != cacheFolder());
    }

    // Each row is a file already in the cache folder under kBen's name that does not decode to a
    // picture.
    void unusableCacheFilesCountAsMissing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a picture") << QByteArray("<html>oops</html>");
        QTest::newRow("cut short") << fakes::pngBytesCut();
    }
    void unusableCacheFilesCountAsMissing()
    {
        QFETCH(QByteArray, content);
        QVERIFY(QDir().mkpath(cacheFolder()));
        // Written straight to the file name Avatars uses, without PrivateFiles, to make a damaged
        // cache file.
        QFile file(cacheFolder() + "/" + Avatars::cacheFileName(kBen));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // The bad file is passed over: one GET follows, and after finishWrites the file holds the
        // new tile instead.
        const auto bytes = await(m_avatars->avatarImage(kBen)).value;
        QVERIFY(bytes && !QImage::fromData(**bytes).isNull());
        QCOMPARE(m_session->pbx().requests("GET", kBenRoute).size(), 1);
        PrivateFiles::finishWrites();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), **bytes);
    }

    // Memory and disk keep a small tile made here, never the server's bytes, and the disk
    // copy is the user's alone.
    void theCacheKeepsASmallPrivateTile()
    {
        // The server sends a 2000 by 1000 PNG; the stored tile is 2 × tileSide by tileSide, so the
        // 2:1 shape is kept while the size shrinks.
        m_session->pbx().setFault(
            "GET", kBenRoute,
            Fault::answer(devpbx::HttpReply::bytes(pngOfSize(2000, 1000), "image/png", 200)));
        const auto bytes = await(m_avatars->avatarImage(kBen)).value;
        QVERIFY(bytes && *bytes);
        QCOMPARE(QImage::fromData(**bytes).size(), QSize(2 * Avatars::tileSide, Avatars::tileSide));
        const QString path = cacheFolder() + "/" + Avatars::cacheFileName(kBen);
        PrivateFiles::finishWrites();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The disk holds exactly the bytes handed back, that is the tile and not the server's PNG.
        QCOMPARE(file.readAll(), **bytes);
        // othersLockedOut must hold for the file, the cache folder and the folder above it.
        QVERIFY(fakes::othersLockedOut(path));
        QVERIFY(fakes::othersLockedOut(cacheFolder()));
        QVERIFY(fakes::othersLockedOut(QFileInfo(cacheFolder()).path()));
    }

    // Each body is a reply Avatars must not keep: a server error, something that is not a picture,
    // an empty or cut-short PNG, a picture one pixel over the decoder's maxSide, a file one byte
    // over maxPictureBytes, and an SVG naming a local file.
    void failedDownloadsAreTriedAgain_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 500 << QByteArray("down");
        QTest::newRow("no picture") << 200 << QByteArray("not an image");
        QTest::newRow("empty") << 200 << QByteArray();
        QTest::newRow("cut short") << 200 << fakes::pngBytesCut();
        QTest::newRow("huge picture") << 200 << pngOfSize(PictureDecoder::Budget().maxSide + 1, 2);
        QTest::newRow("huge file") << 200 << QByteArray(Avatars::maxPictureBytes + 1, '\0');
        QTest::newRow("svg naming a local file") << 200 << svgNamingLocalFile();
    }
    void failedDownloadsAreTriedAgain()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // Every reply is labelled image/png whatever the body is, so the content type alone cannot
        // let a bad body through.
        m_session->pbx().setFault(
            "GET", kBenRoute, Fault::answer(devpbx::HttpReply::bytes(body, "image/png", status)));
        const auto failed = await(m_avatars->avatarImage(kBen));
        // done with an empty inner optional is a fetch that finished with no picture, as opposed
        // to one that never ended.
        QVERIFY(failed.done && !*failed.value);
        QVERIFY(!m_avatars->cachedImage(kBen));
        PrivateFiles::finishWrites();
        // Nothing reaches the cache folder, even after the waiting writes finish.
        QVERIFY(QDir(cacheFolder()).entryList(QDir::Files).isEmpty());
        // The second ask downloads again and gets a picture, so a failure is not cached and does
        // not block the next try.
        QVERIFY(*await(m_avatars->avatarImage(kBen)).value);
        QCOMPARE(m_session->pbx().requests("GET", kBenRoute).size(), 2);
    }

    // What the avatar tiles ask: an answer at once, one download however often they ask, and
    // a failed picture not asked for again before the retry delay has passed.
    void viewsAskWithoutWaiting_data()
    {
        // retryDelayMs of -1 leaves the default delay in place; 0 lets a failed picture be fetched
        // again at once.
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("retryDelayMs");
        QTest::addColumn<int>("requestsAfterReask");
        QTest::newRow("picture") << false << 0 << 1;
        QTest::newRow("missing, asked again later") << true << 0 << 2;
        QTest::newRow("missing, within the delay") << true << -1 << 1;
    }
    void viewsAskWithoutWaiting()
    {
        QFETCH(bool, fails);
        QFETCH(int, retryDelayMs);
        QFETCH(int, requestsAfterReask);
        if (fails)
            m_session->pbx().setFault("GET", kBenRoute, Fault::status(404, {}, -1));
        if (retryDelayMs >= 0)
            m_avatars->setRetryDelay(std::chrono::milliseconds(retryDelayMs));
        QSignalSpy stored(m_avatars.get(), &Avatars::imageStored);
        QSignalSpy missing(m_avatars.get(), &Avatars::imageMissing);

        // picture answers at once with nothing while it starts a fetch; the second ask during that
        // fetch starts no other one, as the count of one GET shows.
        QVERIFY(!m_avatars->picture(kBen));
        QVERIFY(m_avatars->fetching(kBen));
        QVERIFY(!m_avatars->picture(kBen));
        QTRY_VERIFY_WITH_TIMEOUT(!m_avatars->fetching(kBen), kTimeout);
        QCOMPARE(stored.count(), fails ? 0 : 1);
        QCOMPARE(missing.count(), fails ? 1 : 0);
        QCOMPARE(m_session->pbx().requests("GET", kBenRoute).size(), 1);

        // Asked again, as by a row scrolled back into view.
        const auto again = m_avatars->picture(kBen);
        // A stored picture now comes straight from memory. A failed one stays missing and, with a
        // zero delay, is fetched again, which gives that row its second GET.
        QCOMPARE(again.has_value(), !fails);
        QTRY_VERIFY_WITH_TIMEOUT(!m_avatars->fetching(kBen), kTimeout);
        QCOMPARE(m_session->pbx().requests("GET", kBenRoute).size(), requestsAfterReask);
        if (fails) {
            // A new sign-in forgets the failures.
            m_avatars->setRetryDelay(Avatars::defaultRetryDelay);
            m_avatars->reset();
            QVERIFY(!m_avatars->picture(kBen));
            QVERIFY(m_avatars->fetching(kBen));
        }
    }

    void onlyTheDashboardsOwnOriginIsAsked_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("fetched");
        // Only URLs relative to the session's server are fetched; every other form is refused,
        // even an absolute URL naming the same host and port.
        QTest::newRow("relative with slash") << "/api/pictures/u-ben" << true;
        QTest::newRow("relative") << "api/pictures/u-ben" << true;
        QTest::newRow("absolute elsewhere") << "http://127.0.0.1:%1/api/pictures/u-ben" << false;
        QTest::newRow("scheme-relative") << "//127.0.0.1:%1/api/pictures/u-ben" << false;
        QTest::newRow("three slashes") << "///127.0.0.1:%1/api/pictures/u-ben" << false;
        QTest::newRow("backslashes") << "/\\127.0.0.1:%1/api/pictures/u-ben" << false;
        QTest::newRow("absolute, own origin") << "http://127.0.0.1:%2/api/pictures/u-ben" << false;
    }
    void onlyTheDashboardsOwnOriginIsAsked()
    {
        QFETCH(QString, url);
        QFETCH(bool, fetched);
        // A second PBX that must get no request, whichever form the URL takes.
        devpbx::DevPbx elsewhere;
        QVERIFY(elsewhere.start());
        // %1 becomes the other PBX's port and %2 the session PBX's port.
        if (url.contains("%1"))
            url = url.arg(elsewhere.port());
        else if (url.contains("%2"))
            url = url.arg(m_session->pbx().port());
        const AvatarRef ref{url, "1"};
        const auto bytes = await(m_avatars->avatarImage(ref)).value;
        // Fetched rows need both the outer and the inner optional set; for refused rows, either
        // one being empty is enough.
        QCOMPARE(bytes.has_value() && bytes->has_value(), fetched);
        QCOMPARE(m_session->pbx().requests("GET", kBenRoute).size(), fetched ? 1 : 0);
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void uploadShowsTheNewPictureAtOnce()
    {
        QSignalSpy own(m_avatars.get(), &Avatars::ownAvatarChanged);
        QSignalSpy outdated(m_avatars.get(), &Avatars::directoryOutdated);
        const QByteArray jpeg = jpegBytes();
        // The upload must give one PUT with type image/jpeg, one ownAvatarChanged carrying version
        // 2, and one directoryOutdated.
        await(m_avatars->uploadAvatar(jpeg));
        const auto sent = m_session->pbx().requests("PUT", "api/me/avatar");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).header("Content-Type"), "image/jpeg");
        QCOMPARE(own.count(), 1);
        const auto avatar = own.at(0).at(0).value<std::optional<AvatarRef>>();
        QVERIFY(avatar);
        QCOMPARE(avatar->version, "2");
        QCOMPARE(outdated.count(), 1);
        // The request count must not grow after this, and the bytes for the new reference are the
        // uploaded JPEG itself, kept without a download.
        const qsizetype before = m_session->pbx().requests().size();
        QCOMPARE(await(m_avatars->avatarImage(*avatar)).value, std::optional(jpeg));
        QCOMPARE(m_session->pbx().requests().size(), before);
    }

    void deleteKeepsTheOldBytes()
    {
        // The signed-in user's current avatar reference, read from the session scope.
        const AvatarRef mine = *m_session->scope.user->avatar;
        const auto old = await(m_avatars->avatarImage(mine)).value;
        QVERIFY(old && *old);
        QSignalSpy own(m_avatars.get(), &Avatars::ownAvatarChanged);
        QSignalSpy outdated(m_avatars.get(), &Avatars::directoryOutdated);
        // After the DELETE, ownAvatarChanged carries no reference, yet the old reference still
        // gives the old bytes.
        await(m_avatars->deleteAvatar());
        QCOMPARE(m_session->pbx().requests("DELETE", "api/me/avatar").size(), 1);
        QCOMPARE(own.count(), 1);
        QVERIFY(!own.at(0).at(0).value<std::optional<AvatarRef>>());
        QCOMPARE(outdated.count(), 1);
        QCOMPARE(await(m_avatars->avatarImage(mine)).value, old);
    }

    // Pictures chosen one after the other while the first still uploads: the server gets them
    // in order, a picture overtaken while it waited is never sent, and the newest is the one
    // kept and shown. The upload badge stays until the last one ends.
    void overlappingUploadsKeepTheNewest()
    {
        // A 300 ms delay keeps the first PUT open while the other two are chosen.
        m_session->pbx().setFault("PUT", "api/me/avatar",
                                  Fault::delayed(std::chrono::milliseconds(300)));
        QSignalSpy own(m_avatars.get(), &Avatars::ownAvatarChanged);
        QSignalSpy uploading(m_avatars.get(), &Avatars::uploadingChanged);
        const QByteArray first = jpegBytes(Qt::red);
        const QByteArray overtaken = jpegBytes(Qt::green);
        const QByteArray newest = jpegBytes(Qt::blue);
        // Three uploads are started back to back: the first goes out, and the second is overtaken
        // by the third while it waits, so only the first and third reach the server.
        auto a = start(m_avatars->uploadAvatar(first));
        auto b = start(m_avatars->uploadAvatar(overtaken));
        auto c = start(m_avatars->uploadAvatar(newest));
        QVERIFY(m_avatars->uploading());
        QVERIFY(QTest::qWaitFor([&] { return a->done && b->done && c->done; }, kTimeout));
        QTRY_VERIFY_WITH_TIMEOUT(!m_avatars->uploading(), kTimeout);
        // Two changes of uploading: on at the first upload and off after the last, with no toggle
        // in between.
        QCOMPARE(uploading.count(), 2);
        const auto sent = m_session->pbx().requests("PUT", "api/me/avatar");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).body, first);
        QCOMPARE(sent.at(1).body, newest);
        // One ownAvatarChanged for each PUT sent; the last one is the newest picture.
        QCOMPARE(own.count(), 2);
        const auto shown = own.last().at(0).value<std::optional<AvatarRef>>();
        QVERIFY(shown);
        QCOMPARE(await(m_avatars->avatarImage(*shown)).value, std::optional(newest));
    }

    void refusedChangesAreReported_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::newRow("upload") << true;
        QTest::newRow("delete") << false;
    }
    void refusedChangesAreReported()
    {
        QFETCH(bool, upload);
        // A 500 with a body is set on whichever request the row sends.
        m_session->pbx().setFault(upload ? "PUT" : "DELETE", "api/me/avatar",
                                  Fault::status(500, "disk full"));
        QSignalSpy own(m_avatars.get(), &Avatars::ownAvatarChanged);
        QSignalSpy outdated(m_avatars.get(), &Avatars::directoryOutdated);
        QSignalSpy failed(m_avatars.get(), &Avatars::failed);
        if (upload)
            await(m_avatars->uploadAvatar(jpegBytes()));
        else
            await(m_avatars->deleteAvatar());
        QCOMPARE(failed.count(), 1);
        // The error shown is this fixed message, not the server's body text.
        QCOMPARE(m_avatars->error(), "The server could not answer. Please try again later.");
        // A refused change emits neither ownAvatarChanged nor directoryOutdated.
        QCOMPARE(own.count() + outdated.count(), 0);
    }

private:
    // The cache folder depends on the server URL, as aNewVersionIsANewFile checks with another
    // address.
    QString cacheFolder() const { return Avatars::cacheFolder(m_session->pbx().serverUrl()); }

    std::unique_ptr<SessionRig> m_session;
    std::unique_ptr<Avatars> m_avatars;
};

QTEST_GUILESS_MAIN(AvatarsTest)
#include "AvatarsTest.moc"
