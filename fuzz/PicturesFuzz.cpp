// Server pictures: the bytes decoded as the avatar tiles decode them, with a small budget so
// that each input is quick; a picture that decodes is never larger than asked for.
#include "platform/PictureDecoder.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kq;
    static int argc = 1;
    static char name[] = "fuzz_pictures";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    static const PictureDecoder::Budget budget = [] {
        PictureDecoder::Budget b;
        b.maxSide = 1024;
        b.maxPixels = 512 * 512;
        b.time = std::chrono::milliseconds(500);
        return b;
    }();

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QImage image = PictureDecoder::decode(bytes, 64, budget);
    if (!image.isNull() && (image.width() > budget.maxSide || image.height() > budget.maxSide))
        std::abort();
    const QByteArray tile = PictureDecoder::tile(bytes, 64, budget);
    if (!tile.isEmpty() && PictureDecoder::formatOf(tile) != "png")
        std::abort();
    return 0;
}
