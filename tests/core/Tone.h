#pragma once

#include <QByteArray>
#include <QFile>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

// Tone helpers for the media tests: make a sine, and measure how much of a signal's power
// sits at one frequency.
namespace tone {

inline std::vector<std::int16_t> sine(double hz, std::size_t samples, std::size_t offset = 0,
                                      double amplitude = 8000)
{
    std::vector<std::int16_t> out(samples);
    for (std::size_t i = 0; i < samples; ++i)
        out[i] = static_cast<std::int16_t>(
            amplitude * std::sin(2 * std::numbers::pi * hz * double(i + offset) / 8000.0));
    return out;
}

// Power at `hz` (Goertzel), normalised by the signal's total power: ~0.5 for a pure tone.
inline double share(const std::vector<std::int16_t>& s, double hz, double rate = 8000)
{
    if (s.empty())
        return 0;
    const double k = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double a = 0, b = 0, total = 0;
    for (std::int16_t x : s) {
        const double c = x + k * a - b;
        b = a;
        a = c;
        total += double(x) * x;
    }
    const double power = a * a + b * b - k * a * b;
    return total > 0 ? power / (total * double(s.size()) / 2) : 0;
}

// The 16-bit samples of a WAV file's data chunk, and its sample rate.
inline std::vector<std::int16_t> readWav(const QString& path, double* rate)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    if (all.size() < 44)
        return {};
    std::uint32_t sampleRate = 0;
    std::memcpy(&sampleRate, all.constData() + 24, 4);
    *rate = sampleRate;
    const qsizetype data = all.indexOf("data");
    if (data < 0)
        return {};
    const QByteArray pcm = all.mid(data + 8);
    std::vector<std::int16_t> out(static_cast<std::size_t>(pcm.size() / 2));
    std::memcpy(out.data(), pcm.constData(), out.size() * 2);
    return out;
}

} // namespace tone
