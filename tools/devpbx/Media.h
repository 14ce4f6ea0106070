#pragma once

#include <QByteArray>
#include <QString>

namespace kq::devpbx {

// Small media made in code, so the fixture needs no binary files: profile pictures and
// voicemail recordings.
class Media {
public:
    // A square PNG of `size` pixels: a light background and a block in a colour picked from
    // `seed`, so each colleague's picture differs and stays the same across runs.
    static QByteArray picture(const QString& seed, int size = 32);
    // A WAV file (16-bit mono PCM, 8 kHz) of `seconds` length: a soft tone with short silences.
    static QByteArray recording(double seconds);
    static constexpr int sampleRate = 8000;
};

} // namespace kq::devpbx
