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
        QCOMPARE(QImage::fromData(**served).size(), QSize(512, 512));

        QVERIFY(test::await(avatars.deleteAvatar()).done);
        QCOMPARE(own.size(), 2);
        QVERIFY(!own.at(1).at(0).value<std::optional<AvatarRef>>());
        QVERIFY(avatars.error().isEmpty());
    }
};

QTEST_MAIN(ProfilePictureTest)
#include "ProfilePictureTest.moc"
