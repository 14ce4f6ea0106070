// The SIP text helpers: From/To values as a peer sends them, and typed targets.
#include "core/CoreError.h"
#include "core/SipText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using kq::core::SipText;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)SipText::remoteParty(bytes);
    (void)SipText::displayName(bytes);
    const QString text = QString::fromUtf8(bytes);
    const QByteArray escaped = SipText::escapeUser(text);
    // An escaped user part is plain printable ASCII.
    for (const char c : escaped)
        if (c < 0x21 || c > 0x7e)
            std::abort();
    try {
        const QByteArray uri = SipText::targetUri(text, QStringLiteral("pbx.test"));
        for (const char c : uri)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                std::abort();
    } catch (const kq::core::CoreError&) {
    }
    return 0;
}
