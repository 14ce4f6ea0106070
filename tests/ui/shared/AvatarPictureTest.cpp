#include "AvatarPicture.h"

#include <QBuffer>
#include <QPainter>
#include <QQuickWindow>
#include <QTest>

using namespace kq;

namespace {

QByteArray png(QSize size, QColor colour = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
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

    // Tiles show pictures decoded before for another tile (a reused row): each still shows its
    // own picture at its own size.
    void aPictureDecodedBeforeIsShownAsItsOwn_data()
    {
        QTest::addColumn<QColor>("otherColour");
        QTest::addColumn<qreal>("otherSide");
        QTest::newRow("the same picture at the same size") << QColor(Qt::darkCyan) << 40.0;
        QTest::newRow("the same picture larger") << QColor(Qt::darkCyan) << 64.0;
        QTest::newRow("the same picture smaller") << QColor(Qt::darkCyan) << 24.0;
        QTest::newRow("another picture of the same size") << QColor(Qt::darkRed) << 40.0;
    }
    void aPictureDecodedBeforeIsShownAsItsOwn()
    {
        QFETCH(QColor, otherColour);
        QFETCH(qreal, otherSide);
        QQuickWindow window;
        AvatarPicture first(window.contentItem());
        first.setSize({40, 40});
        first.setBytes(png({512, 512}));
        AvatarPicture other(window.contentItem());
        other.setSize({otherSide, otherSide});
        other.setBytes(png({512, 512}, otherColour));
        QCOMPARE(other.decodedSize(), QSize(int(otherSide), int(otherSide)));
        QImage shown(other.size().toSize(), QImage::Format_RGB32);
        shown.fill(Qt::white);
        QPainter painter(&shown);
        other.paint(&painter);
        painter.end();
        QCOMPARE(shown.pixelColor(shown.rect().center()), otherColour);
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
