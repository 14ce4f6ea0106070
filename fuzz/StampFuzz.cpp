// Stamp: the server's time texts, their instants, their order and their JSON numbers.
#include "data/JsonReader.h"
#include "live/Stamp.h"

#include <QJsonValue>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using kq::live::Stamp;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Two texts split at the first newline, to compare.
    const qsizetype split = bytes.indexOf('\n');
    const Stamp a(QString::fromUtf8(split < 0 ? bytes : bytes.left(split)));
    const Stamp b(QString::fromUtf8(split < 0 ? QByteArray() : bytes.mid(split + 1)));
    for (const Stamp* s : {&a, &b}) {
        const auto instant = s->instant();
        if (instant && (instant->nanos < 0 || instant->nanos >= 1000000000))
            std::abort();
        (void)s->toDateTime();
    }
    const auto ab = a <=> b;
    const auto ba = b <=> a;
    // The order is antisymmetric.
    if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0))
        std::abort();

    if (size >= sizeof(double)) {
        double number;
        std::memcpy(&number, data, sizeof number);
        try {
            const Stamp fromNumber = Stamp::fromJson(QJsonValue(number), QStringLiteral("at"));
            (void)fromNumber.instant();
        } catch (const kq::JsonReader::Error&) {
        }
    }
    return 0;
}
