/*
 * Rendering tests for the Icon item, run on Qt Quick's software backend and checked by grabbing
 * window pixels. showsTint searches an image for a pixel matching a tint blended over white. One
 * test changes a shown icon's name, tint and size and requires it to match a freshly made icon
 * beside it, with no trace of the old drawing. Another builds a QML scene comparing an Icon that
 * draws its own plate with a Rectangle holding a centred Icon, and the last checks that an unknown
 * name warns, makes the icon invalid and leaves the window blank.
 */
#include "Icon.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <algorithm>
#include <memory>
#include <iterator>

using namespace kq;

namespace {

// Some pixel of `image` shows `tint` over the window's white, at least half covered (the edges
// of a thin stroke are partly covered): each channel as far from white as the others.
bool showsTint(const QImage& image, const QColor& tint)
{
    // The tint is blended over white by its alpha, each channel becoming c·a + 255·(1−a); blue
    // (0,0,200) at alpha 128 gives about (127,127,227).
    const qreal a = tint.alphaF();
    const int over[3] = {qRound(tint.red() * a + 255 * (1 - a)),
                         qRound(tint.green() * a + 255 * (1 - a)),
                         qRound(tint.blue() * a + 255 * (1 - a))};
    // The channel farthest from white has the largest denominator below, so it measures coverage
    // most finely; for (127,127,227) it is red, the first of the two minima, and for red (200,0,0)
    // it is green.
    const int widest = int(std::min_element(std::begin(over), std::end(over)) - std::begin(over));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor shown = image.pixelColor(x, y);
            const int channels[3] = {shown.red(), shown.green(), shown.blue()};
            // Coverage is how far the pixel moved from white toward the tint on that channel: for
            // red, a green value of 128 gives (255−128)/255, about 0.5.
            const qreal covered = qreal(255 - channels[widest]) / (255 - over[widest]);
            if (covered < 0.5)
                continue;
            bool onTheLine = true;
            // Each channel must lie within 8 of white blended toward the tint by that same
            // coverage, so a pixel of another hue at the same darkness is rejected.
            for (int c = 0; c < 3; ++c)
                onTheLine = onTheLine &&
                            qAbs(channels[c] - (255 - covered * (255 - over[c]))) <= 8;
            if (onTheLine)
                return true;
        }
    return false;
}

} // namespace

// An icon is drawn once and kept: changed while shown (its name, tint or size), it looks
// exactly as an icon drawn afresh with what it has now, in the same window.
class IconTest : public QObject {
    Q_OBJECT

private slots:
    // The backend must be chosen before any window exists; software rendering lets grabWindow work
    // without a GPU.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void changedLooksAsDrawnAfresh_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<qreal>("side");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QColor>("newTint");
        QTest::addColumn<qreal>("newSide");
        const QColor red(200, 0, 0);
        const QColor blue(0, 0, 200);
        // Rows cover no change, a new tint, a translucent tint, a new name, growing and shrinking;
        // the shrinking row is what exposes leftovers of the larger drawing.
        QTest::newRow("unchanged") << "phone-end" << red << 24.0 << "phone-end" << red << 24.0;
        QTest::newRow("new tint") << "phone-end" << red << 24.0 << "phone-end" << blue << 24.0;
        QTest::newRow("half-transparent tint")
            << "phone-end" << red << 24.0 << "phone-end" << QColor(0, 0, 200, 128) << 24.0;
        QTest::newRow("another icon") << "phone-end" << red << 24.0 << "keypad" << red << 24.0;
        QTest::newRow("larger") << "keypad" << red << 16.0 << "keypad" << red << 32.0;
        QTest::newRow("smaller") << "keypad" << red << 32.0 << "keypad" << red << 20.0;
    }
    void changedLooksAsDrawnAfresh()
    {
        QFETCH(QString, name);
        QFETCH(QColor, tint);
        QFETCH(qreal, side);
        QFETCH(QString, newName);
        QFETCH(QColor, newTint);
        QFETCH(qreal, newSide);
        QQuickWindow window;
        window.setColor(Qt::white);
        // Two 48-pixel halves: the changed icon sits at x 0 and the fresh one at x 48.
        window.resize(96, 48);
        Icon changed(window.contentItem());
        changed.setName(name);
        changed.setColor(tint);
        changed.setSize({side, side});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Checking the first drawing is on screen before any change makes the later comparison
        // test a redraw of a kept picture, not a first draw.
        QVERIFY(showsTint(window.grabWindow().copy(0, 0, int(side), int(side)), tint));

        changed.setName(newName);
        changed.setColor(newTint);
        changed.setSize({newSide, newSide});
        // Made after the changes and in the same window, so both icons share the window's backend
        // and scale.
        Icon afresh(window.contentItem());
        afresh.setX(48);
        afresh.setName(newName);
        afresh.setColor(newTint);
        afresh.setSize({newSide, newSide});
        const QImage shown = window.grabWindow();
        const QImage icon = shown.copy(0, 0, int(newSide), int(newSide));
        // The two icons must match pixel for pixel.
        QCOMPARE(icon, shown.copy(48, 0, int(newSide), int(newSide)));
        QVERIFY(showsTint(icon, newTint));
        // Nothing of the icon drawn before is left beside the new one.
        QImage blank(shown.size(), shown.format());
        blank.fill(Qt::white);
        // The strip from newSide to 48 in the left half must be white; shrinking from 32 to 20
        // checks columns 20 to 47, where the old larger icon was.
        QCOMPARE(shown.copy(int(newSide), 0, 48 - int(newSide), 48),
                 blank.copy(0, 0, 48 - int(newSide), 48));
    }

    // An icon on a plate is one picture; it looks exactly as a rectangle of the plate's colour
    // on the backdrop with the icon centred on it, drawn by the scene graph in the same window.
    void platedLooksAsARectangleWithTheIconOnIt_data()
    {
        QTest::addColumn<qreal>("side");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("glyph");
        QTest::addColumn<QColor>("plate");
        QTest::addColumn<QColor>("backdrop");
        // The alpha of 31 makes the plate mostly see-through, so the backdrop beneath decides the
        // colours that show.
        const QColor tinted(52, 199, 89, 31);
        const QColor card(255, 255, 255);
        const QColor darkCard(44, 44, 46);
        QTest::newRow("a call button's disc") << 28.0 << 14.0 << 13.0 << tinted << card;
        QTest::newRow("on a dark card") << 28.0 << 14.0 << 13.0 << tinted << darkCard;
        QTest::newRow("an opaque disc") << 28.0 << 14.0 << 13.0 << QColor(52, 199, 89) << card;
        QTest::newRow("a rounded square") << 32.0 << 8.0 << 15.0 << tinted << card;
        QTest::newRow("odd sides") << 27.0 << 13.5 << 12.0 << tinted << card;
        QTest::newRow("square corners") << 24.0 << 0.0 << 11.0 << tinted << darkCard;
    }
    void platedLooksAsARectangleWithTheIconOnIt()
    {
        QFETCH(qreal, side);
        QFETCH(qreal, radius);
        QFETCH(qreal, glyph);
        QFETCH(QColor, plate);
        QFETCH(QColor, backdrop);
        // Registering Icon under a test URI lets the inline QML import it without the
        // application's modules.
        qmlRegisterType<Icon>("IconTest", 1, 0, "Icon");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // At x 10 a Rectangle and a centred Icon form the reference; at x 60 a single Icon draws
        // plate, corner radius and glyph itself, told the parent's colour as its backdrop so
        // translucency blends against the same colour.
        component.setData(R"(
            import QtQuick
            import IconTest
            Rectangle {
                required property real side
                required property real cornerRadius
                required property real glyph
                required property color plate
                width: 100
                height: 50
                Rectangle {
                    x: 10
                    y: 10
                    width: parent.side
                    height: parent.side
                    radius: parent.cornerRadius
                    color: parent.plate
                    Icon {
                        anchors.centerIn: parent
                        width: parent.parent.glyph
                        height: parent.parent.glyph
                        name: "phone"
                        color: "#34c759"
                    }
                }
                Icon {
                    x: 60
                    y: 10
                    width: parent.side
                    height: parent.side
                    name: "phone"
                    color: "#34c759"
                    glyphSize: parent.glyph
                    plate: parent.plate
                    plateRadius: parent.cornerRadius
                    backdrop: parent.color
                }
            })",
                          QUrl());
        // Required properties must be given at creation, so they are passed as initial properties;
        // the unique_ptr owns the scene root.
        std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{"side", side}, {"cornerRadius", radius}, {"glyph", glyph}, {"plate", plate},
             {"color", backdrop}}));
        QVERIFY2(made, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(100, 50);
        auto* scene = qobject_cast<QQuickItem*>(made.get());
        scene->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Converting to RGB32 gives the copies and the bare image below one format, so QCOMPARE
        // compares only pixels.
        const QImage shown = window.grabWindow().convertToFormat(QImage::Format_RGB32);
        const int whole = int(side);
        // The region is side rounded down to whole pixels, 27 for the odd-sides row.
        QCOMPARE(shown.copy(60, 10, whole, whole), shown.copy(10, 10, whole, whole));
        // Something is drawn there: the glyph's centre is not the backdrop.
        QImage bare(whole, whole, QImage::Format_RGB32);
        bare.fill(backdrop);
        // Without this, two blank regions would pass the equality above.
        QVERIFY(shown.copy(60, 10, whole, whole) != bare);
    }

    void unknownNameShowsNothing()
    {
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(48, 48);
        Icon icon(window.contentItem());
        icon.setName(QStringLiteral("phone-end"));
        icon.setSize({24, 24});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // No colour is set, so the icon is expected to draw in black before the rename.
        QVERIFY(showsTint(window.grabWindow(), Qt::black));
        // The expectation must be registered before the call that warns, and the test fails if
        // that warning never comes.
        QTest::ignoreMessage(QtWarningMsg, "Icon: no icon named \"no-such-icon\"");
        icon.setName(QStringLiteral("no-such-icon"));
        QVERIFY(!icon.valid());
        QImage blank(window.grabWindow().size(), QImage::Format_RGB32);
        blank.fill(Qt::white);
        // The whole window must be white: nothing of the earlier icon may stay on screen.
        QCOMPARE(window.grabWindow().convertToFormat(QImage::Format_RGB32), blank);
    }
};

QTEST_MAIN(IconTest)
#include "IconTest.moc"
