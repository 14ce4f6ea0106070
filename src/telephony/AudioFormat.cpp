/*
 * Builds the one-line text of a format used in converter and call-audio error messages.
 */
#include "telephony/AudioFormat.h"

namespace kq {

QString AudioFormat::description() const
{
    return QStringLiteral("%1 ch, %2 Hz, %3, %4")
        .arg(channels)
        .arg(sampleRate)
        .arg(sample == Sample::Int16 ? QStringLiteral("Int16") : QStringLiteral("Float32"),
             interleaved ? QStringLiteral("interleaved") : QStringLiteral("deinterleaved"));
}

} // namespace kq
