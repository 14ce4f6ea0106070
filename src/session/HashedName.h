#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

namespace kq {

// A file name from content or an address: 40 hex digits of its SHA-256, the same for the same
// bytes, never a path of the server's choosing.
inline QString hashedName(const QByteArray& bytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(40));
}

} // namespace kq
