#include "AvatarCropper.h"
#include "PictureLoader.h"
#include "fakes/AwaitTask.h"
#include "session/Avatars.h"
#include "session/SessionTestSupport.h"

#include <QImage>
#include <QImageWriter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace kq;

// A JPEG file picked from disk, decoded off the UI thread, cropped and uploaded to the
// development dashboard, which then holds a 512 × 512 JPEG as the user's picture and serves it;
// removing it again leaves the user without one.
class ProfilePictureTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void pickCropUploadRemove()
    {
        test::SessionRig rig;
        QVERIFY(rig.start(false));
        Avatars avatars(rig.scope);

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("photo.jpg"));
        QImage photo(1200, 800, QImage::Format_RGB32);
        photo.fill(Qt::darkMagenta);
        QVERIFY(QImageWriter(file, "jpeg").write(photo));

        PictureLoader loader;
        QSignalSpy loaded(&loader, &PictureLoader::loaded);
        loader.load(QUrl::fromLocalFile(file));
        QVERIFY(loaded.wait(10000));
        AvatarCropper cropper;
        cropper.setImage(loaded.at(0).at(0).value<QImage>());
        cropper.setAreaSize(QSizeF(520, 500));
        cropper.zoomTo(1.5);
        QVERIFY(cropper.renderSquare());

        QSignalSpy own(&avatars, &Avatars::ownAvatarChanged);
        QVERIFY(test::await(avatars.uploadAvatar(cropper.jpeg())).done);
        const auto sent = rig.pbx().requests("PUT", "api/me/avatar");
        QCOMPARE(sent.size(), 1);
        const QImage received = QImage::fromData(sent.at(0).body, "JPEG");
        QCOMPARE(received.size(), QSize(512, 512));
        QCOMPARE(own.size(), 1);
        const auto ref = own.at(0).at(0).value<std::optional<AvatarRef>>();
        QVERIFY(ref);
        // The new picture is what the dashboard now serves for the user.
        Avatars fresh(rig.scope);
        const auto served = test::await(fresh.avatarImage(*ref)).value;
        QVERIFY(served && *served);
        // As a tile of the size the views draw.
        QCOMPARE(QImage::fromData(**served).size(), QSize(Avatars::tileSide, Avatars::tileSide));

        QVERIFY(test::await(avatars.deleteAvatar()).done);
        QCOMPARE(own.size(), 2);
        QVERIFY(!own.at(1).at(0).value<std::optional<AvatarRef>>());
        QVERIFY(avatars.error().isEmpty());
    }

    // Only a regular file is read: a device would never end and a pipe would never open, and
    // neither may hold the loader or the thread that ends it.
    void picksThatAreNoRegularFileFail_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("endless device") << "device";
        QTest::newRow("pipe without a writer") << "pipe";
        QTest::newRow("folder") << "folder";
    }
    void picksThatAreNoRegularFileFail()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = QStringLiteral("/dev/zero");
        if (kind == QLatin1String("pipe")) {
            path = dir.filePath(QStringLiteral("pipe.jpg"));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            path = dir.path();
        }
        auto loader = std::make_unique<PictureLoader>();
        QSignalSpy failed(loader.get(), &PictureLoader::failed);
        loader->load(QUrl::fromLocalFile(path));
        QVERIFY(failed.wait(10000));
        QVERIFY(!loader->loading());
        // A pick still running when the view closes does not hold the closing.
        loader->load(QUrl::fromLocalFile(path));
        loader.reset();
    }
};

QTEST_MAIN(ProfilePictureTest)
#include "ProfilePictureTest.moc"
