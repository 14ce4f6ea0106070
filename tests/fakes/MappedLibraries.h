#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

namespace kq::fakes {

// Whether a shared object whose file name contains `name` is mapped into this process: what a
// test checks to tell that a library was left unloaded until its first use.
inline bool isMapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains(name);
}

} // namespace kq::fakes
