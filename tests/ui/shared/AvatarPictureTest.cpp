#include "AvatarPicture.h"

#include <QBuffer>
#include <QQuickWindow>
#include <QTest>

using namespace kq;

namespace {

QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// A tile holds its picture decoded at the size it is shown, so a list of rows does not keep a
// large picture per row, and decodes it again when it is shown larger.
class AvatarPictureTest : public QObject {
    Q_OBJECT

private slots:
    void decodedAtTheShownSize_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("laidOutFirst");
        QTest::addColumn<qreal>("side");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("large picture, tile laid out first")
            << QSize(512, 512) << true << 40.0 << QSize(40, 40);
        QTest::newRow("large picture, bytes before the layout")
            << QSize(512, 512) << false << 40.0 << QSize(40, 40);
        QTest::newRow("wide picture covers the tile")
            << QSize(512, 256) << true << 40.0 << QSize(80, 40);
        QTest::newRow("small picture is not enlarged")
            << QSize(16, 16) << true << 40.0 << QSize(16, 16);
        QTest::newRow("the profile's large tile")
            << QSize(512, 512) << true << 56.0 << QSize(56, 56);
    }
    void decodedAtTheShownSize()
    {
        QFETCH(QSize, picture);
        QFETCH(bool, laidOutFirst);
        QFETCH(qreal, side);
        QFETCH(QSize, decoded);
        QQuickWindow window;
        AvatarPicture tile(window.contentItem());
        if (laidOutFirst)
            tile.setSize({side, side});
        tile.setBytes(png(picture));
        if (!laidOutFirst)
            tile.setSize({side, side});
        QVERIFY(tile.valid());
        QCOMPARE(tile.decodedSize(), decoded);
    }

    void shownLargerIsDecodedAgain()
    {
        QQuickWindow window;
        AvatarPicture tile(window.contentItem());
        tile.setSize({28, 28});
        tile.setBytes(png({512, 512}));
        QCOMPARE(tile.decodedSize(), QSize(28, 28));
        tile.setSize({120, 120});
        QCOMPARE(tile.decodedSize(), QSize(120, 120));
        QVERIFY(tile.valid());
    }

    void bytesThatAreNoPictureShowNone()
    {
        QQuickWindow window;
        AvatarPicture tile(window.contentItem());
        tile.setSize({40, 40});
        tile.setBytes("not a picture");
        QVERIFY(!tile.valid());
        tile.setSize({80, 80});
        QVERIFY(!tile.valid());
        QVERIFY(tile.decodedSize().isEmpty());
    }
};

QTEST_MAIN(AvatarPictureTest)
#include "AvatarPictureTest.moc"
