/*
 * Builds small deterministic media in memory: a PNG of a coloured square on a light grey field,
 * its colour taken from a SHA-1 of the seed, and a mono 16-bit PCM WAV of a beeping tone. The
 * helpers write PNG chunks with big-endian lengths and a CRC-32, and WAV header fields in
 * little-endian order.
 */
#include "devpbx/Media.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <array>
#include <cmath>
#include <numbers>

namespace kq::devpbx {

namespace {

quint32 crc32(const QByteArray& bytes)
{
    // The CRC-32 PNG uses (reflected form), with its 256-entry table computed once on first use.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendBig32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLittle(QByteArray& out, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

void appendChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    // The length covers only the data, while the CRC covers type and data, as PNG chunks require.
    appendBig32(png, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    appendBig32(png, crc32(typed));
}

} // namespace

QByteArray Media::picture(const QString& seed, int size)
{
    const QByteArray digest = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha1);
    // Halving and adding 40 keeps each channel within 40..167, so the square is always darker than
    // the 0xEE background.
    const char colour[3] = {char(quint8(digest[0]) / 2 + 40), char(quint8(digest[1]) / 2 + 40),
                            char(quint8(digest[2]) / 2 + 40)};
    const char background[3] = {char(0xEE), char(0xEE), char(0xEE)};

    // Filter byte 0 (none) before each row of RGB pixels.
    QByteArray pixels;
    pixels.reserve((1 + size * 3) * size);
    for (int y = 0; y < size; ++y) {
        pixels.append('\0');
        for (int x = 0; x < size; ++x) {
            // The inner square is the middle half: for size 8, x and y run from 2 to 5, a 4×4
            // square.
            const bool inner =
                x >= size / 4 && x < size - size / 4 && y >= size / 4 && y < size - size / 4;
            pixels.append(inner ? colour : background, 3);
        }
    }

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBig32(header, quint32(size));
    appendBig32(header, quint32(size));
    header.append("\x08\x02\x00\x00\x00", 5); // 8 bits per channel, RGB, no interlace
    appendChunk(png, "IHDR", header);
    // qCompress writes a zlib stream behind a 4-byte length of its own.
    appendChunk(png, "IDAT", qCompress(pixels).mid(4));
    appendChunk(png, "IEND", {});
    return png;
}

QByteArray Media::recording(double seconds)
{
    // Negative durations give zero samples, leaving a 44-byte file of headers only.
    const quint32 samples = quint32(std::max(0.0, seconds) * sampleRate);
    const quint32 dataSize = samples * 2;
    QByteArray wav;
    wav.reserve(int(44 + dataSize));
    wav += "RIFF";
    // RIFF size is the file length minus the 8 bytes of "RIFF" and this field: 36 header bytes
    // plus the data.
    appendLittle(wav, 36 + dataSize, 4);
    wav += "WAVEfmt ";
    appendLittle(wav, 16, 4);             // format chunk size
    appendLittle(wav, 1, 2);              // PCM
    appendLittle(wav, 1, 2);              // mono
    appendLittle(wav, sampleRate, 4);     // samples per second
    appendLittle(wav, sampleRate * 2, 4); // bytes per second
    appendLittle(wav, 2, 2);              // bytes per frame
    appendLittle(wav, 16, 2);             // bits per sample
    wav += "data";
    appendLittle(wav, dataSize, 4);
    for (quint32 i = 0; i < samples; ++i) {
        // 440 Hz, on for 0.4 s of every 0.5 s.
        const bool on = (i % (sampleRate / 2)) < sampleRate * 2 / 5;
        const double value =
            on ? 4000.0 * std::sin(2 * std::numbers::pi * 440.0 * i / sampleRate) : 0.0;
        // Rounds to signed 16-bit, then reinterprets the bits as unsigned, so negative samples are
        // written in two's complement, low byte first.
        appendLittle(wav, quint32(quint16(qint16(std::lround(value)))), 2);
    }
    return wav;
}

} // namespace kq::devpbx
