/*
 * Tests the avatar pipeline. It checks that decoding yields a bounded, correctly oriented image,
 * and that square JPEG rendering samples the right pixels and steps quality down until the size
 * limit is met. It also traces AvatarCropper's geometry through zoom, nudge, drag and pinch. The
 * helpers build synthetic four-colour images and encode them in memory, so every expected pixel
 * and rectangle can be worked out by hand.
 */
#include "AvatarImage.h"
#include "AvatarCropper.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTest>

using namespace kq;

namespace {

// Encodes the image into an in-memory buffer, recording the optional transformation (orientation)
// in the file. The whole run aborts if writing fails, since every case depends on it.
QByteArray encoded(const QImage& image, const char* format,
                   QImageIOHandler::Transformations transformation = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transformation);
    if (!writer.write(image))
        qFatal("cannot write the test image");
    return bytes;
}

// Four quadrants: red top-left, green top-right, blue bottom-left, yellow bottom-right.
QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
    // Using width - width / 2 covers odd sizes. For width 5, the left half is 2 wide and the right
    // half starts at 2 and is 3 wide, so no column is left unpainted.
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::yellow);
    return image;
}

bool near(QColor actual, QColor expected)
{
    // A tolerance of 40 per channel absorbs JPEG's lossy colour shifts.
    return std::abs(actual.red() - expected.red()) < 40 &&
           std::abs(actual.green() - expected.green()) < 40 &&
           std::abs(actual.blue() - expected.blue()) < 40;
}

bool nearRect(const QRectF& actual, const QRectF& expected)
{
    const auto close = [](double a, double b) { return std::abs(a - b) < 0.01; };
    return close(actual.x(), expected.x()) && close(actual.y(), expected.y()) &&
           close(actual.width(), expected.width()) && close(actual.height(), expected.height());
}

} // namespace

class AvatarImageTest : public QObject {
    Q_OBJECT

private slots:
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("expected"); // invalid: nothing
        QTest::newRow("empty") << QByteArray() << QSize();
        QTest::newRow("not an image") << QByteArray("GIF89a but not really") << QSize();
        QTest::newRow("small png") << encoded(quadrants(40, 30), "png") << QSize(40, 30);
        // 6000 × 4000 scaled to width 4096 gives height 4000 × 4096 / 6000 = 2730.67, which rounds
        // to 2731. The height check below allows ±1 for that rounding.
        QTest::newRow("6000 x 4000 jpeg, downsampled")
            << encoded(quadrants(6000, 4000), "jpeg") << QSize(4096, 2731);
        // A portrait photo stored sideways, its turn recorded in the file.
        QTest::newRow("rotated by its orientation")
            << encoded(quadrants(200, 100), "jpeg", QImageIOHandler::TransformationRotate90)
            << QSize(100, 200);
    }
    void decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, expected);
        const std::optional<QImage> image = AvatarImage::downsample(bytes);
        QCOMPARE(image.has_value(), expected.isValid());
        if (!image)
            return;
        QCOMPARE(image->width(), expected.width());
        QVERIFY(std::abs(image->height() - expected.height()) <= 1);
    }

    // A picture far larger than any photo is refused or bounded, never decoded in full.
    void hugePicturesAreBounded()
    {
        // Mono uses one bit per pixel and a uniform fill compresses well, so building the huge
        // test input stays cheap.
        QImage huge(20000, 20000, QImage::Format_Mono);
        huge.fill(0);
        const std::optional<QImage> image = AvatarImage::downsample(encoded(huge, "png"));
        QVERIFY(!image || std::max(image->width(), image->height()) <= AvatarImage::longestSide);
    }

    // The crop's origin is the picture's top-left corner, y downwards: each square keeps its
    // own quadrant.
    void cropKeepsTheRightPixels_data()
    {
        QTest::addColumn<QRectF>("crop");
        QTest::addColumn<QColor>("colour");
        // In a 400 × 300 picture, red covers x < 200 and y < 150, so this 150-pixel square lies
        // wholly in red.
        QTest::newRow("top-left") << QRectF(0, 0, 150, 150) << QColor(Qt::red);
        QTest::newRow("top-right") << QRectF(250, 0, 150, 150) << QColor(Qt::green);
        QTest::newRow("bottom-left") << QRectF(0, 150, 150, 150) << QColor(Qt::blue);
        // Even with a height of 10, the output is 64 × 64 and yellow at all four sample points.
        QTest::newRow("bottom-right, height ignored")
            << QRectF(250, 150, 150, 10) << QColor(Qt::yellow);
    }
    void cropKeepsTheRightPixels()
    {
        QFETCH(QRectF, crop);
        QFETCH(QColor, colour);
        const auto jpeg = AvatarImage::renderSquareJPEG(quadrants(400, 300), 64, crop);
        QVERIFY(jpeg);
        const QImage out = QImage::fromData(*jpeg, "JPEG");
        QCOMPARE(out.size(), QSize(64, 64));
        // Samples four pixels in from each corner of the output.
        for (const QPoint p : {QPoint(4, 4), QPoint(59, 4), QPoint(4, 59), QPoint(59, 59)})
            QVERIFY2(near(out.pixelColor(p), colour), qPrintable(out.pixelColor(p).name()));
    }

    // Qualities 0.85, 0.7, 0.55 and just under 0.4 while the file is over the limit; the last
    // is kept whatever its size; a limit met exactly stops at once; a later failed encoding
    // gives nothing.
    void qualitySteps_data()
    {
        QTest::addColumn<QList<qsizetype>>("sizes"); // per encoding; -1 fails
        QTest::addColumn<int>("encodings");
        QTest::addColumn<qsizetype>("result"); // -1: nothing
        QTest::newRow("first fits exactly")
            << QList<qsizetype>{1'000'000} << 1 << qsizetype(1'000'000);
        // From these rows, the default limit is 1,000,000 bytes: exactly that many stops after one
        // encoding, while one byte more needs a second.
        QTest::newRow("one byte over")
            << QList<qsizetype>{1'000'001, 900'000} << 2 << qsizetype(900'000);
        QTest::newRow("never fits") << QList<qsizetype>{2'000'000, 2'000'000, 2'000'000, 1'500'000}
                                    << 4 << qsizetype(1'500'000);
        // A failure after an oversized first attempt yields nothing, not the earlier bytes.
        QTest::newRow("second fails") << QList<qsizetype>{2'000'000, -1} << 2 << qsizetype(-1);
        QTest::newRow("first fails") << QList<qsizetype>{-1} << 1 << qsizetype(-1);
    }
    void qualitySteps()
    {
        QFETCH(QList<qsizetype>, sizes);
        QFETCH(int, encodings);
        QFETCH(qsizetype, result);
        QList<double> qualities;
        const auto encode = [&](const QImage&, double quality) -> std::optional<QByteArray> {
            // Indices past the list answer 1 byte, which fits. The quality is recorded before a
            // failure returns.
            const qsizetype size = sizes.value(qualities.size(), 1);
            qualities.append(quality);
            if (size < 0)
                return std::nullopt;
            return QByteArray(size, 'j');
        };
        const auto jpeg =
            AvatarImage::renderSquareJPEG(quadrants(40, 40), 16, QRectF(0, 0, 40, 40), encode);
        QCOMPARE(qualities.size(), encodings);
        const QList<double> expected{0.85, 0.7, 0.55, 0.4};
        for (int i = 0; i < qualities.size(); ++i)
            QVERIFY(std::abs(qualities.at(i) - expected.at(i)) < 1e-9);
        QCOMPARE(jpeg ? jpeg->size() : -1, result);
    }

    // The real encoder with a tiny limit still stops after four tries.
    void tinyLimitStopsAtTheFloor()
    {
        int tries = 0;
        // Wraps the real encoder only to count its calls.
        const auto counting = [&](const QImage& image, double quality) {
            ++tries;
            return AvatarImage::jpegData(image, quality);
        };
        const auto jpeg = AvatarImage::renderSquareJPEG(quadrants(40, 40), 32, QRectF(0, 0, 40, 40),
                                                        counting, 10);
        // The final attempt is returned even though it exceeds the limit.
        QVERIFY(jpeg && jpeg->size() > 10);
        QCOMPARE(tries, 4);
    }

    // A 4000 × 3000 photo in a 548 × 600 area: the window is 500, the photo at zoom 1 is
    // 666.67 × 500.
    void workedExample()
    {
        AvatarCropper cropper;
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(Qt::gray);
        cropper.setImage(photo);
        cropper.setAreaSize(QSizeF(548, 600));
        QCOMPARE(cropper.side(), 500.0);
        // At zoom 1, the photo's 3000-pixel short side fills the 500 window, so one screen pixel
        // is 6 photo pixels. The centred square starts at x = (4000 − 3000) / 2 = 500.
        QVERIFY(nearRect(cropper.crop(), QRectF(500, 0, 3000, 3000)));
        cropper.nudge(QPointF(50, 0));
        // A 50-pixel nudge right is 300 photo pixels, so the crop moves from 500 to 200.
        QVERIFY(nearRect(cropper.crop(), QRectF(200, 0, 3000, 3000)));
        cropper.nudge(QPointF(-50, 0));
        cropper.zoomTo(2);
        // After nudging back to centre, zoom 2 halves the square to 1500. It is centred at (4000 −
        // 1500) / 2 = 1250 and (3000 − 1500) / 2 = 750.
        QVERIFY(nearRect(cropper.crop(), QRectF(1250, 750, 1500, 1500)));
        // At zoom 2 the photo shows 1333.33 × 1000 in the 500 window. The offset is clamped to
        // half the slack: x (1333.33 − 500) / 2 = 416.67 and y (1000 − 500) / 2 = 250. That puts
        // the crop at the left edge and the bottom.
        cropper.drag(QPointF(500, -300));
        cropper.endDrag();
        QVERIFY(std::abs(cropper.offset().x() - 416.667) < 0.01);
        QCOMPARE(cropper.offset().y(), -250.0);
        QVERIFY(nearRect(cropper.crop(), QRectF(0, 1500, 1500, 1500)));
        // Pinching by 0.5 returns to zoom 1 (666.67 × 500). The offset is clamped again, to
        // (666.67 − 500) / 2 = 83.33 across and 0 down, which brings the crop to (0, 0, 3000,
        // 3000).
        cropper.pinch(0.5);
        cropper.endPinch();
        QVERIFY(std::abs(cropper.offset().x() - 83.333) < 0.01);
        QCOMPARE(cropper.offset().y(), 0.0);
        QVERIFY(nearRect(cropper.crop(), QRectF(0, 0, 3000, 3000)));
        const QImage out = QImage::fromData(cropper.render(), "JPEG");
        // The rendered avatar is 512 × 512.
        QCOMPARE(out.size(), QSize(512, 512));
    }

    void pinchClamps_data()
    {
        QTest::addColumn<qreal>("magnification");
        QTest::addColumn<qreal>("scale");
        // The pinch multiplies the zoom of 2 and is clamped to 1–6: 2 × 4 = 8 becomes 6, 2 × 0.3 =
        // 0.6 becomes 1, and 2 × 1.5 = 3 stays.
        QTest::newRow("beyond 6") << 4.0 << 6.0;
        QTest::newRow("below 1") << 0.3 << 1.0;
        QTest::newRow("within") << 1.5 << 3.0;
    }
    void pinchClamps()
    {
        QFETCH(qreal, magnification);
        QFETCH(qreal, scale);
        AvatarCropper cropper;
        cropper.setImage(QImage(300, 300, QImage::Format_RGB32));
        cropper.setAreaSize(QSizeF(348, 348));
        cropper.zoomTo(2);
        cropper.pinch(magnification);
        QCOMPARE(cropper.scale(), scale);
    }

    // At zoom 1 a square photo cannot move, a landscape one only sideways, a portrait one only
    // up and down; a drag beyond the limit stays at it and the next starts from there.
    void movability_data()
    {
        QTest::addColumn<QSize>("photo");
        QTest::addColumn<QPointF>("moved");
        QTest::newRow("square") << QSize(300, 300) << QPointF(0, 0);
        // A 400 × 300 photo at zoom 1 in the 300 window has 100 pixels of horizontal slack, so it
        // can move 50 either way.
        QTest::newRow("landscape") << QSize(400, 300) << QPointF(50, 0);
        QTest::newRow("portrait") << QSize(300, 400) << QPointF(0, 50);
    }
    void movability()
    {
        QFETCH(QSize, photo);
        QFETCH(QPointF, moved);
        AvatarCropper cropper;
        cropper.setImage(QImage(photo, QImage::Format_RGB32));
        cropper.setAreaSize(QSizeF(348, 348)); // window 300
        cropper.drag(QPointF(500, 500));
        QCOMPARE(cropper.offset(), moved);
        cropper.endDrag();
        cropper.drag(QPointF(-10, -10));
        // The second drag starts from the clamped offset, not from where the first drag's pointer
        // ended, so 50 − 10 gives 40.
        QCOMPARE(cropper.offset(),
                 QPointF(moved.x() ? moved.x() - 10 : 0, moved.y() ? moved.y() - 10 : 0));
    }

    // No window, nothing to hand over.
    void noAreaGivesNothing()
    {
        AvatarCropper cropper;
        cropper.setImage(quadrants(40, 40));
        // An area only 40 wide leaves no usable window, so the cropper refuses to render.
        cropper.setAreaSize(QSizeF(40, 300));
        QVERIFY(!cropper.canUse());
        QVERIFY(cropper.render().isEmpty());
    }
};

QTEST_MAIN(AvatarImageTest)
#include "AvatarImageTest.moc"
