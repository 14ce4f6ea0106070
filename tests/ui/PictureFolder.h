#pragma once

#include <QString>

namespace kq::test {

// Where the QML tests save their pictures (KQ_PICTURES_DIR, set by the pictures_ tests); empty:
// no pictures.
inline QString picturesDir()
{
    return qEnvironmentVariable("KQ_PICTURES_DIR");
}

// The palette the pictures are taken in (KQ_COLOR_SCHEME), light unless set.
inline QString colorScheme()
{
    const QString scheme = qEnvironmentVariable("KQ_COLOR_SCHEME");
    return scheme.isEmpty() ? QStringLiteral("light") : scheme;
}

} // namespace kq::test
