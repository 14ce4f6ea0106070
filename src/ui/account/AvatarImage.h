#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>

#include <chrono>

#include <functional>
#include <optional>

// Turning a picked photo into the square JPEG that becomes the profile picture. No state; any
// thread.
namespace kq::AvatarImage {

// The longest side a decoded photo keeps, and the most memory the decoder may take for one
// besides the result.
inline constexpr int longestSide = 4096;
inline constexpr int allocationLimitMb = 256;
// The photos taken: files up to 64 MB, up to 16384 pixels on a side and 200 million pixels in
// all (a large camera's), decoded within ten seconds.
inline constexpr qsizetype largestFile = 64 * 1024 * 1024;
inline constexpr int largestStoredSide = 16384;
inline constexpr qint64 largestStoredPixels = 200'000'000;
inline constexpr std::chrono::milliseconds decodeTime{10000};
// The JPEG qualities tried, from the first down while the file is larger than the limit.
inline constexpr double firstQuality = 0.85;
inline constexpr double qualityStep = 0.15;
inline constexpr double qualityFloor = 0.4;
inline constexpr qsizetype sizeLimit = 1'000'000;

// The file's first image, upright (the orientation it records applied), at most longestSide
// pixels on its longer side. Nothing for bytes that are no PNG, JPEG, GIF or WebP picture or
// break the bounds above.
std::optional<QImage> downsample(const QByteArray& bytes);

// One JPEG file of the image at this quality (0 to 1).
std::optional<QByteArray> jpegData(const QImage& image, double quality);

using Encoder = std::function<std::optional<QByteArray>(const QImage&, double quality)>;

// The square of `crop.width()` whose top-left corner is the crop's (image pixels, y down),
// scaled to side × side, as JPEG: the quality is lowered step by step while the file is larger
// than the limit. Nothing when an encoding fails or the crop has no area.
std::optional<QByteArray> renderSquareJPEG(const QImage& image, int side, const QRectF& crop,
                                           const Encoder& encode = jpegData,
                                           qsizetype limit = sizeLimit);

} // namespace kq::AvatarImage
