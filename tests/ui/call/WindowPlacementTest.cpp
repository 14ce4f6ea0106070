/*
 * Checks WindowPlacement on two side-by-side screens that the offscreen platform's config file
 * supplies. topTrailing puts a window in the top trailing corner of the anchor's screen, and
 * centredOver centres it over a shown anchor or else its screen. within tells whether a window
 * lies wholly on the anchor's screen, and screenOf gives the anchor's screen or the primary one.
 * Each placement is checked against an exact point and for containment in the screen's available
 * geometry, so a point that is right but spills onto the neighbouring screen still fails.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

using kq::ui::WindowPlacement;

// The call window's place on two monitors side by side (the offscreen platform given two
// screens): the top trailing corner of the screen the main window is on, never across screens.
class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    // Every row below assumes the left screen spans x 0 to 1920 (1080 high) and the right one
    // starts at x 1920 (1280 wide, 1024 high), so a wrong screen count fails here first.
    void initTestCase() { QCOMPARE(QGuiApplication::screens().size(), 2); }

    void cornerOfTheAnchorsScreen_data()
    {
        QTest::addColumn<int>("anchorScreen"); // -1: no anchor
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<QPoint>("expected");
        // Worked: the left screen is 1920 wide, so a 380 wide window with the 16 margin starts at
        // x 1920 - 380 - 16 = 1524, y 16.
        QTest::newRow("main window on the left screen")
            << 0 << false << QPoint(1920 - 380 - 16, 16);
        QTest::newRow("main window on the right screen")
            << 1 << false << QPoint(1920 + 1280 - 380 - 16, 16);
        // Without an anchor the primary screen is used, which these rows take to be the left one,
        // so the point equals the first row's.
        QTest::newRow("no main window: the primary screen")
            << -1 << false << QPoint(1920 - 380 - 16, 16);
        // Right to left mirrors the corner to the leading margin of the right screen: x 1920 + 16
        // = 1936.
        QTest::newRow("right to left: the left corner") << 1 << true << QPoint(1920 + 16, 16);
    }

    void cornerOfTheAnchorsScreen()
    {
        QFETCH(int, anchorScreen);
        QFETCH(bool, rightToLeft);
        QFETCH(QPoint, expected);
        // Layout direction is application-wide, so it is restored before QCOMPARE; a failing row
        // cannot leave later rows mirrored.
        QGuiApplication::setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        // An unshown QWindow still carries a screen, which is all topTrailing needs here; row -1
        // passes nullptr instead.
        QWindow anchor;
        if (anchorScreen >= 0)
            anchor.setScreen(QGuiApplication::screens().at(anchorScreen));
        const QPoint at =
            WindowPlacement::topTrailing(anchorScreen >= 0 ? &anchor : nullptr, {380, 520});
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        QCOMPARE(at, expected);
        const QRect area =
            WindowPlacement::screenOf(anchorScreen >= 0 ? &anchor : nullptr)->availableGeometry();
        // The whole 380x520 rectangle must fit the available geometry, not just its top-left
        // point.
        QVERIFY(area.contains(QRect(at, QSize(380, 520))));
    }

    void withinTheAnchorsScreen()
    {
        QWindow anchor;
        anchor.setScreen(QGuiApplication::screens().at(1));
        QWindow window;
        window.setGeometry(
            QRect(WindowPlacement::topTrailing(&anchor, {380, 520}), QSize(380, 520)));
        QVERIFY(WindowPlacement::within(&window, &anchor));
        // With no anchor the reference is the primary (left) screen, while the window sits on the
        // right one.
        QVERIFY(!WindowPlacement::within(&window, nullptr)); // on the other screen
        // x 3100 plus a width of 380 ends at 3480, past the right screen's edge at 3200.
        window.setGeometry(QRect(QPoint(1920 + 1280 - 100, 16), QSize(380, 520)));
        QVERIFY(!WindowPlacement::within(&window, &anchor)); // across its right edge
        QVERIFY(!WindowPlacement::within(nullptr, &anchor));
    }

    // The settings over the main window: centred on it, within its screen.
    void centredOverTheAnchor_data()
    {
        QTest::addColumn<int>("anchorScreen"); // -1: no anchor
        QTest::addColumn<QRect>("anchorFrame"); // empty: the anchor is not shown
        QTest::addColumn<QPoint>("expected");
        // Worked: 300 + 920/2 - 520/2 = 500 and 200 + 640/2 - 680/2 = 180.
        QTest::newRow("over the main window") << 0 << QRect(300, 200, 920, 640)
                                              << QPoint(300 + 460 - 260, 200 + 320 - 340);
        // Centred, the box would start at 3020 and 480 and run past x 3200 and y 1024, so it is
        // pulled back to 3200 - 520 = 2680 and 1024 - 680 = 344.
        QTest::newRow("main window near the right edge: kept on its screen")
            << 1 << QRect(1920 + 900, 500, 920, 640) << QPoint(1920 + 1280 - 520, 1024 - 680);
        // An empty frame leaves the anchor unshown, so only its screen counts: the middle of the
        // right screen, 2560 - 260 and 512 - 340.
        QTest::newRow("main window closed: the middle of its screen")
            << 1 << QRect() << QPoint(1920 + 640 - 260, 512 - 340);
        QTest::newRow("no main window: the middle of the primary screen")
            << -1 << QRect() << QPoint(960 - 260, 540 - 340);
    }
    void centredOverTheAnchor()
    {
        QFETCH(int, anchorScreen);
        QFETCH(QRect, anchorFrame);
        QFETCH(QPoint, expected);
        QWindow anchor;
        if (anchorScreen >= 0)
            anchor.setScreen(QGuiApplication::screens().at(anchorScreen));
        // Only a shown, exposed anchor has a frame to centre over; waiting for exposure keeps its
        // geometry from being read before the platform applies it.
        if (!anchorFrame.isEmpty()) {
            anchor.setGeometry(anchorFrame);
            anchor.show();
            QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        }
        const QSize size(520, 680);
        const QPoint at = WindowPlacement::centredOver(anchorScreen >= 0 ? &anchor : nullptr, size);
        QCOMPARE(at, expected);
        QVERIFY(WindowPlacement::screenOf(anchorScreen >= 0 ? &anchor : nullptr)
                    ->availableGeometry()
                    .contains(QRect(at, size)));
    }

    // Wider than its screen: the leading edge stays on it.
    void widerThanTheScreen()
    {
        QWindow anchor;
        anchor.setScreen(QGuiApplication::screens().at(1));
        // 1500 is wider than the 1280 screen, so right alignment would start left of x 1920;
        // instead the window starts at the screen's leading edge and does not reach onto the left
        // screen.
        QCOMPARE(WindowPlacement::topTrailing(&anchor, {1500, 100}).x(), 1920);
    }
};

int main(int argc, char** argv)
{
    // The platform is chosen when QGuiApplication is built, so it must be set before;
    // KQ_TWO_SCREENS is a compile-time macro naming the offscreen config file with the two
    // screens.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KQ_TWO_SCREENS);
    QGuiApplication app(argc, argv);
    WindowPlacementTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowPlacementTest.moc"
