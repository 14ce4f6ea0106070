#include "AvatarPicture.h"
#include "platform/PictureDecoder.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <memory>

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
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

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
    // own picture at its own size, also one whose bytes are as long as the other's.
    void aPictureDecodedBeforeIsShownAsItsOwn_data()
    {
        QTest::addColumn<QColor>("otherColour");
        QTest::addColumn<qreal>("otherSide");
        QTest::addColumn<bool>("sameLength");
        QTest::newRow("the same picture at the same size") << QColor(Qt::darkCyan) << 40.0 << false;
        QTest::newRow("the same picture larger") << QColor(Qt::darkCyan) << 64.0 << false;
        QTest::newRow("the same picture smaller") << QColor(Qt::darkCyan) << 24.0 << false;
        QTest::newRow("another picture of the same size") << QColor(Qt::darkRed) << 40.0 << false;
        QTest::newRow("another picture as many bytes long") << QColor() << 40.0 << true;
    }
    void aPictureDecodedBeforeIsShownAsItsOwn()
    {
        QFETCH(QColor, otherColour);
        QFETCH(qreal, otherSide);
        QFETCH(bool, sameLength);
        const QByteArray bytes = png({512, 512});
        QByteArray otherBytes = png({512, 512}, otherColour);
        // A colour of its own whose picture takes as many bytes.
        for (int blue = 0; sameLength && blue < 256; ++blue) {
            otherColour = QColor(128, 0, blue);
            otherBytes = png({512, 512}, otherColour);
            if (otherBytes.size() == bytes.size())
                break;
        }
        QVERIFY(!sameLength || (otherBytes.size() == bytes.size() && otherBytes != bytes));
        QQuickWindow window;
        AvatarPicture first(window.contentItem());
        first.setSize({40, 40});
        first.setBytes(bytes);
        AvatarPicture other(window.contentItem());
        other.setSize({otherSide, otherSide});
        other.setBytes(otherBytes);
        QCOMPARE(other.decodedSize(), QSize(int(otherSide), int(otherSide)));
        const QImage shown = other.tile(other.size().toSize());
        QCOMPARE(shown.pixelColor(shown.rect().center()), otherColour);
    }

    // Tiles are drawn from the ones drawn before for the same picture (rows shown again). Each
    // still looks exactly as its own picture drawn afresh: cropped to fill, at its own corner
    // radius and at the screen's scale, never a tile kept for another radius or scale.
    void aTileDrawnAgainLooksAsDrawnAfresh_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("square picture") << QSize(64, 64) << 8.0 << 1.0;
        QTest::newRow("wide picture cropped") << QSize(128, 48) << 8.0 << 1.0;
        QTest::newRow("rounder corners") << QSize(64, 64) << 20.0 << 1.0;
        QTest::newRow("twice the pixels") << QSize(64, 64) << 8.0 << 2.0;
        QTest::newRow("one and a half") << QSize(128, 48) << 8.0 << 1.5;
    }
    void aTileDrawnAgainLooksAsDrawnAfresh()
    {
        QFETCH(QSize, picture);
        QFETCH(qreal, radius);
        QFETCH(qreal, scale);
        // Four quarters of their own colours, so that a crop or a stretch shows.
        QImage source(picture, QImage::Format_RGB32);
        QPainter quarters(&source);
        const int w = picture.width() / 2;
        const int h = picture.height() / 2;
        quarters.fillRect(0, 0, w, h, Qt::darkCyan);
        quarters.fillRect(w, 0, picture.width() - w, h, Qt::darkRed);
        quarters.fillRect(0, h, w, picture.height() - h, Qt::darkYellow);
        quarters.fillRect(w, h, picture.width() - w, picture.height() - h, Qt::darkBlue);
        quarters.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        source.save(&buffer, "PNG");

        QQuickWindow window;
        const auto draw = [&](AvatarPicture& tile, qreal at, qreal cornerRadius) {
            QImage shown(QSize(48, 48) * 2, QImage::Format_ARGB32_Premultiplied);
            shown.fill(Qt::transparent);
            tile.setRadius(cornerRadius);
            QPainter painter(&shown);
            painter.drawImage(0, 0, tile.tile((QSizeF(40, 40) * at).toSize()));
            return shown;
        };
        // The same picture drawn first at another radius and scale, then twice as the row asks.
        AvatarPicture before(window.contentItem());
        before.setSize({40, 40});
        before.setBytes(bytes);
        draw(before, scale == 1 ? 2 : 1, radius == 8 ? 20 : 8);
        AvatarPicture tile(window.contentItem());
        tile.setSize({40, 40});
        tile.setBytes(bytes);
        const QImage first = draw(tile, scale, radius);
        const QImage again = draw(tile, scale, radius);

        // As the tile is meant to look: the picture's centre filling the square, rounded.
        QImage expected(first.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        const QImage decoded = PictureDecoder::decode(bytes, 40);
        QCOMPARE(decoded.size(), tile.decodedSize());
        const QSizeF fill = QSizeF(decoded.size()).scaled(40, 40, Qt::KeepAspectRatioByExpanding);
        const QRectF part((fill.width() - 40) / 2 * decoded.width() / fill.width(),
                          (fill.height() - 40) / 2 * decoded.height() / fill.height(),
                          40 * decoded.width() / fill.width(),
                          40 * decoded.height() / fill.height());
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(0, 0, 40, 40), radius, radius);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipPath(rounded);
        painter.drawImage(QRectF(0, 0, 40, 40), decoded, part);
        painter.end();

        QCOMPARE(first, expected);
        QCOMPARE(again, expected);
    }

    // A badge is drawn into the tile; the tile looks exactly as the tile with a rectangle of the
    // badge's look over it, drawn by the scene graph in the same window: where the dot lies
    // over the picture, over its rounded corner, and past its edge.
    void aBadgeLooksAsARectangleOverTheTile_data()
    {
        QTest::addColumn<QRectF>("dot");
        QTest::addColumn<qreal>("ring");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("a presence dot past the corner")
            << QRectF(31, 31, 13, 13) << 2.0 << QColor(52, 199, 89);
        QTest::newRow("inside the tile") << QRectF(20, 20, 13, 13) << 2.0 << QColor(255, 59, 48);
        QTest::newRow("a wider ring") << QRectF(28, 28, 16, 16) << 4.0 << QColor(255, 149, 0);
        QTest::newRow("no ring") << QRectF(30, 30, 12, 12) << 0.0 << QColor(142, 142, 147);
    }
    void aBadgeLooksAsARectangleOverTheTile()
    {
        QFETCH(QRectF, dot);
        QFETCH(qreal, ring);
        QFETCH(QColor, fill);
        qmlRegisterType<AvatarPicture>("AvatarPictureTest", 1, 0, "AvatarPicture");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import AvatarPictureTest
            Rectangle {
                id: card
                required property var picture
                required property rect dot
                required property real ring
                required property color fill
                width: 120
                height: 60
                color: "#f2f2f7"
                AvatarPicture {
                    x: 10
                    y: 10
                    width: 40
                    height: 40
                    bytes: card.picture
                    Rectangle {
                        x: card.dot.x
                        y: card.dot.y
                        width: card.dot.width
                        height: card.dot.height
                        radius: width / 2
                        color: card.fill
                        border.width: card.ring
                        border.color: card.color
                    }
                }
                AvatarPicture {
                    x: 60
                    y: 10
                    width: 40
                    height: 40
                    bytes: card.picture
                    badge: card.fill
                    badgeRing: card.color
                    badgeRingWidth: card.ring
                    badgeRect: card.dot
                }
            })",
                          QUrl());
        std::unique_ptr<QObject> made(
            component.createWithInitialProperties({{"picture", png({64, 64}, Qt::darkRed)},
                                                   {"dot", dot},
                                                   {"ring", ring},
                                                   {"fill", fill}}));
        QVERIFY2(made, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(120, 60);
        qobject_cast<QQuickItem*>(made.get())->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shown = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.copy(60, 10, 48, 48), shown.copy(10, 10, 48, 48));
        // The dot is there, in its colour.
        const QPointF centre = QPointF(60, 10) + dot.center();
        QCOMPARE(shown.pixelColor(centre.toPoint()), fill);
    }

    // The tile in a window shows its picture within its rounded corners, and nothing once its
    // bytes are no picture.
    void shownInAWindow()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(60, 60);
        AvatarPicture tile(window.contentItem());
        tile.setPosition({10, 10});
        tile.setSize({40, 40});
        tile.setBytes(png({512, 512}, Qt::darkRed));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QImage shown = window.grabWindow();
        const qreal ratio = window.effectiveDevicePixelRatio();
        const auto at = [&](int x, int y) { return shown.pixelColor(QPoint(x, y) * ratio); };
        QCOMPARE(at(30, 30), QColor(Qt::darkRed));
        QCOMPARE(at(11, 30), QColor(Qt::darkRed));
        // A corner is rounded away; outside the tile is the window.
        QCOMPARE(at(10, 10), QColor(Qt::white));
        QCOMPARE(at(5, 30), QColor(Qt::white));

        tile.setBytes("not a picture");
        shown = window.grabWindow();
        QCOMPARE(at(30, 30), QColor(Qt::white));
    }

    // Pictures reach the tiles as tiles made away from the GUI thread: bytes far larger than a
    // tile (an address book's camera photo) are not decoded where the tile is drawn.
    void onlyTileSizedPicturesDecodeHere()
    {
        QQuickWindow window;
        AvatarPicture tile(window.contentItem());
        tile.setSize({40, 40});
        tile.setBytes(png({256, 256}));
        QVERIFY(tile.valid());
        tile.setBytes(png({2048, 2048}));
        QVERIFY(!tile.valid());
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
