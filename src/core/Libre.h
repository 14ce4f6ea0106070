#pragma once

// libre's headers for C++: the feature macros it expects come from the build (see
// CMakeLists.txt); this header only adds what the C headers leave out.
#ifndef DEBUG_LEVEL
#define DEBUG_LEVEL 5
#endif
#ifndef DEBUG_MODULE
#define DEBUG_MODULE "palvox_core"
#endif
#include "core/SipText.h"

#include <QByteArray>

#include <re.h>
extern "C" {
#include <re_dbg.h>
}
#include <rem_g711.h>

extern "C" {
// Exported by libre 1.1.0 but not declared in its headers.
struct ssl_ctx_st* tls_openssl_context(const struct tls* tls);
}

namespace kq::core {

// The bytes a libre pointer-length names, copied.
inline QByteArray plBytes(const struct pl& pl)
{
    return QByteArray(pl.p, static_cast<qsizetype>(pl.l));
}

// The text of an errno value, as libre words it.
inline QString errnoText(int err)
{
    char buf[128];
    return QString::fromUtf8(str_error(err, buf, sizeof buf));
}

// How long a final answer asks us to wait before trying again (see SipText::retryAfter).
inline std::optional<std::chrono::seconds> retryAfter(const struct sip_msg* msg)
{
    const struct sip_hdr* header = msg ? sip_msg_hdr(msg, SIP_HDR_RETRY_AFTER) : nullptr;
    return header ? SipText::retryAfter(msg->scode, plBytes(header->val)) : std::nullopt;
}

} // namespace kq::core
