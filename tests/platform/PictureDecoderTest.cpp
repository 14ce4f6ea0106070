#include "platform/PictureDecoder.h"
#include "fakes/LargePictures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <pthread.h>
#include <sched.h>

using namespace kq;
using kq::fakes::busyPicture;
using kq::fakes::encoded;
using kq::fakes::gifPicture;

Q_DECLARE_METATYPE(kq::PictureDecoder::Budget)

namespace {

QByteArray encodedPicture(const QSize& size, const char* format, QImage::Format pixels)
{
    QImage image(size, pixels);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray encodedPicture(const QSize& size, const char* format)
{
    return encodedPicture(size, format, QImage::Format_RGB32);
}

} // namespace

class PictureDecoderTest : public QObject {
    Q_OBJECT

private slots:
    // A PNG picture made into a tile loads no image-format plugin: those stay loaded for the
    // process's life, with their libraries. First here, before any other test's pictures (made
    // by Qt's writer, which loads them all) are in the process.
    void pngTileLoadsNoImageFormatPlugin()
    {
        // Two by two red pixels, written by hand.
        const QByteArray picture = QByteArrayLiteral(
            "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06"
            "\x00\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11IDAT\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f"
            "\x84\x19\x60\x0c\x00\x47\xca\x07\xf9\x67\x59\x6e\xb7\x00\x00\x00\x00IEND\xae\x42"
            "\x60\x82");
        const QByteArray tile = PictureDecoder::tile(picture, 64);
        const QImage image = PictureDecoder::decode(tile, 64);
        QCOMPARE(image.size(), QSize(2, 2));
        QCOMPARE(image.pixelColor(1, 1), QColor(Qt::red));
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY2(!mapped.contains("/imageformats/"), "an image-format plugin was loaded");
    }

    // The formats a server sends decode, scaled so that they cover the tile; everything else,
    // however well another reader would take it, is no picture.
    void onlyRasterFormatsChosenByContentDecode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("png") << encodedPicture({40, 20}, "PNG") << QSize(40, 20);
        QTest::newRow("jpeg, scaled to cover")
            << encodedPicture({1024, 512}, "JPEG") << QSize(128, 64);
        QTest::newRow("png, scaled to cover")
            << encodedPicture({300, 600}, "PNG") << QSize(64, 128);
        // Qt writes no GIF: the smallest one there is.
        static const char gif[] =
            "GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0"
            ",\0\0\0\0\x01\0\x01\0\0\x02\x02"
            "D\x01\0;";
        QTest::newRow("thin, never enlarged")
            << encodedPicture({1000, 10}, "PNG") << QSize(1000, 10);
        QTest::newRow("gif") << QByteArray(gif, sizeof gif - 1) << QSize(1, 1);
        if (QImageReader::supportedImageFormats().contains("webp"))
            QTest::newRow("webp") << encodedPicture({8, 8}, "WEBP") << QSize(8, 8);
        QTest::newRow("bmp") << encodedPicture({8, 8}, "BMP") << QSize();
        QTest::newRow("xpm") << encodedPicture({8, 8}, "XPM") << QSize();
        QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" "
                                           "height=\"8\"><rect width=\"8\" height=\"8\"/></svg>")
                             << QSize();
        QTest::newRow("png signature, then svg")
            << QByteArray("\x89PNG\r\n\x1a\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
            << QSize();
        QTest::newRow("empty") << QByteArray() << QSize();
        QTest::newRow("too many pixels")
            << encodedPicture({4097, 1}, "PNG", QImage::Format_Mono) << QSize();
    }
    void onlyRasterFormatsChosenByContentDecode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, decoded);
        const QImage image = PictureDecoder::decode(bytes, 64);
        QCOMPARE(image.isNull() ? QSize() : image.size(), decoded);
        const QByteArray tile = PictureDecoder::tile(bytes, 64);
        QCOMPARE(tile.isEmpty(), decoded.isEmpty());
        if (!tile.isEmpty())
            QCOMPARE(PictureDecoder::formatOf(tile), QByteArray("png"));
    }

    // A picture that names a local file draws nothing from it.
    void picturesNeverReadLocalFiles()
    {
        QTemporaryDir dir;
        const QString local = dir.filePath("secret.png");
        QVERIFY(QImage(QSize(16, 16), QImage::Format_RGB32).save(local, "PNG"));
        const QByteArray svg =
            QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"16\" "
                           "height=\"16\"><image width=\"16\" height=\"16\" "
                           "xlink:href=\"%1\"/></svg>")
                .arg(local)
                .toUtf8();
        QVERIFY(PictureDecoder::decode(svg, 16).isNull());
        QVERIFY(PictureDecoder::formatOf(svg).isEmpty());
    }

    // Every form each format comes in gives its colours, at the size asked for.
    void formsOfEachFormat_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("decoded");
        QTest::addColumn<QColor>("colour"); // at the top left
        QTest::addColumn<int>("tolerance");
        const QColor colour(200, 40, 90);
        const auto filled = [&](QImage::Format format, const QSize& size = {96, 48}) {
            QImage image(size, QImage::Format_ARGB32);
            image.fill(colour);
            return image.convertToFormat(format);
        };
        // The colour as the source picture holds it (a palette or grey picture holds its own).
        const auto row = [&](const char* name, QImage::Format format, const char* as,
                             const QSize& size, const QSize& decoded, int tolerance,
                             bool progressive = false) {
            const QImage image = filled(format, size);
            QTest::newRow(name) << encoded(image, as, progressive) << decoded
                                << image.pixelColor(0, 0) << tolerance;
        };
        row("png, 8-bit RGB", QImage::Format_RGB32, "PNG", {96, 48}, {96, 48}, 0);
        row("png, 16-bit RGBA", QImage::Format_RGBA64, "PNG", {96, 48}, {96, 48}, 0);
        row("png, palette", QImage::Format_Indexed8, "PNG", {96, 48}, {96, 48}, 0);
        row("png, grey", QImage::Format_Grayscale8, "PNG", {96, 48}, {96, 48}, 0);
        row("png, scaled to cover", QImage::Format_RGB32, "PNG", {640, 320}, {128, 64}, 0);
        row("jpeg", QImage::Format_RGB32, "JPEG", {96, 48}, {96, 48}, 6);
        row("jpeg, progressive, scaled in the decoder", QImage::Format_RGB32, "JPEG", {1024, 512},
            {128, 64}, 6, true);
        row("jpeg, grey", QImage::Format_Grayscale8, "JPEG", {96, 48}, {96, 48}, 6);
        QTest::newRow("gif") << gifPicture({96, 48}, colour) << QSize(96, 48) << colour << 0;
        QTest::newRow("gif, interlaced")
            << gifPicture({96, 48}, colour, true) << QSize(96, 48) << colour << 0;
        row("webp", QImage::Format_RGB32, "WEBP", {96, 48}, {96, 48}, 6);
    }
    void formsOfEachFormat()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, decoded);
        QFETCH(QColor, colour);
        QFETCH(int, tolerance);
        QVERIFY(!bytes.isEmpty());
        const QImage image = PictureDecoder::decode(bytes, 64);
        QCOMPARE(image.size(), decoded);
        const QColor at = image.pixelColor(0, 0);
        QVERIFY2(std::abs(at.red() - colour.red()) <= tolerance &&
                     std::abs(at.green() - colour.green()) <= tolerance &&
                     std::abs(at.blue() - colour.blue()) <= tolerance && at.alpha() == 255,
                 qPrintable(at.name(QColor::HexArgb)));
    }

    // The fuzzing seeds of the forms Qt does not write (an interlaced PNG, a CMYK JPEG, ...):
    // each decodes at its size, its colours those of a red to blue gradient.
    void seedsOfEachForm_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* name : {"png-16-bit.png", "png-interlaced.png", "jpeg-progressive.jpg",
                                 "jpeg-cmyk.jpg", "gif-interlaced.gif", "webp-lossless.webp"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void seedsOfEachForm()
    {
        QFETCH(QString, file);
        QFile seed(QFINDTESTDATA(QStringLiteral("../../fuzz/seeds/pictures/") + file));
        QVERIFY(seed.open(QIODevice::ReadOnly));
        const QImage image = PictureDecoder::decode(seed.readAll(), 64);
        QCOMPARE(image.size(), QSize(64, 48));
        const QColor top = image.pixelColor(32, 0);
        const QColor bottom = image.pixelColor(32, 47);
        QVERIFY2(top.red() > 200 && top.blue() < 60, qPrintable(top.name()));
        QVERIFY2(bottom.blue() > 200 && bottom.red() < 60, qPrintable(bottom.name()));
    }

    // A GIF's transparent colour stays transparent.
    void gifTransparency()
    {
        const QImage image =
            PictureDecoder::decode(gifPicture({16, 16}, Qt::blue, false, true), 64);
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(15, 0).alpha(), 0);
    }

    // A picture whose decode takes long stops at the time budget, however it is made: also
    // those whose reader takes all the bytes at once (GIF, WebP, a progressive JPEG) and a
    // 16-bit PNG whose few bytes inflate to far more. With time it decodes.
    void theTimeBudgetHoldsForEveryFormat_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QSize large(4096, 4096);
        QTest::newRow("16-bit png") << encoded(busyPicture(large, QImage::Format_RGBA64), "PNG");
        QTest::newRow("progressive jpeg")
            << encoded(busyPicture(large, QImage::Format_RGB32), "JPEG", true);
        QTest::newRow("gif") << gifPicture(large, Qt::darkCyan);
        QTest::newRow("webp") << encoded(busyPicture(large, QImage::Format_RGB32), "WEBP");
    }
    void theTimeBudgetHoldsForEveryFormat()
    {
        QFETCH(QByteArray, bytes);
        PictureDecoder::Budget roomy;
        roomy.maxBytes = 64 * 1024 * 1024;
        roomy.time = std::chrono::minutes(5);
        QVERIFY(!PictureDecoder::decode(bytes, 64, roomy).isNull());
        // Far less than any of them takes, far more than a decode takes to read its header.
        PictureDecoder::Budget brief = roomy;
        brief.time = std::chrono::milliseconds(20);
        QVERIFY(PictureDecoder::decode(bytes, 64, brief).isNull());
    }

    // The time budget is the decode's own work, not the time its thread waits for a core: on a
    // busy machine a tile decoded where it is drawn still shows. Here the decode shares one core
    // with a thread that never yields, at the lowest priority there is: it waits for the core many
    // times longer than its budget.
    void aDecodeWaitingForACoreKeepsItsPicture()
    {
        const QByteArray bytes = encoded(busyPicture({256, 256}, QImage::Format_RGB32), "PNG");
        const PictureDecoder::Budget shown = PictureDecoder::shownBudget();
        cpu_set_t core;
        CPU_ZERO(&core);
        CPU_SET(sched_getcpu(), &core);
        std::atomic<bool> busyThere = false;
        std::atomic<bool> done = false;
        std::thread busy([&] {
            pthread_setaffinity_np(pthread_self(), sizeof core, &core);
            busyThere = true;
            while (!done)
                ;
        });
        QImage image;
        int scheduled = -1;
        std::thread decoder([&] {
            pthread_setaffinity_np(pthread_self(), sizeof core, &core);
            const sched_param none{};
            scheduled = pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
            while (!busyThere)
                std::this_thread::yield();
            image = PictureDecoder::decode(bytes, 256, shown);
            done = true;
        });
        decoder.join();
        busy.join();
        QCOMPARE(scheduled, 0);
        QCOMPARE(image.size(), QSize(256, 256));
    }

    // The profile picture's path: within a side, of any size up to its bounds, and a PNG
    // whose chunk claims more than the file holds (286 bytes that cost 616 MB) is refused at
    // once, as for a server's picture.
    void decodedWithinASide()
    {
        PictureDecoder::Budget picked;
        picked.maxSide = 16384;
        picked.maxPixels = 200'000'000;
        const QImage photo =
            PictureDecoder::decodeWithin(encodedPicture({6000, 400}, "JPEG"), 4096, picked);
        QCOMPARE(photo.size(), QSize(4096, 273));
        QFile bomb(QFINDTESTDATA("../../fuzz/seeds/pictures/png-chunk-longer-than-file.png"));
        QVERIFY(bomb.open(QIODevice::ReadOnly));
        QVERIFY(PictureDecoder::decodeWithin(bomb.readAll(), 4096, picked).isNull());
    }

    // Each part of the budget refuses a picture that breaks it.
    void theBudgetRefuses_data()
    {
        QTest::addColumn<PictureDecoder::Budget>("budget");
        PictureDecoder::Budget bytes;
        bytes.maxBytes = 16;
        PictureDecoder::Budget side;
        side.maxSide = 99;
        PictureDecoder::Budget pixels;
        pixels.maxPixels = 100 * 99;
        PictureDecoder::Budget time;
        time.time = std::chrono::milliseconds(0);
        QTest::newRow("bytes") << bytes;
        QTest::newRow("side") << side;
        QTest::newRow("pixels") << pixels;
        QTest::newRow("time") << time;
    }
    void theBudgetRefuses()
    {
        QFETCH(PictureDecoder::Budget, budget);
        const QByteArray png = encodedPicture({100, 100}, "PNG");
        QVERIFY(!PictureDecoder::decode(png, 64, PictureDecoder::Budget()).isNull());
        QVERIFY(PictureDecoder::decode(png, 64, budget).isNull());
    }
};

QTEST_MAIN(PictureDecoderTest)
#include "PictureDecoderTest.moc"
