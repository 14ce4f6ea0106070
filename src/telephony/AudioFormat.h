#pragma once

#include <QString>

namespace kq {

// The layout of PCM samples an audio engine hands over or takes.
struct AudioFormat {
    enum class Sample { Int16, Float32 };

    Sample sample = Sample::Int16;
    double sampleRate = 0;
    int channels = 0;
    bool interleaved = true;

    // "1 ch, 8000 Hz, Int16, interleaved"
    QString description() const;

    bool operator==(const AudioFormat&) const = default;
};

} // namespace kq
