#include "platform/PictureDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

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
