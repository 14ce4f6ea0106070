/*
 * Finds module files and opens a module's entry table. A table is returned only when its header
 * matches this build's ABI number, table size, kind and app version. Any mismatch or loading
 * failure is logged and reported instead.
 */
#include "platform/LoadedModule.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QtDebug>

#include <cstring>

namespace kq::loadedModule {

QString path(const QString& fileName)
{
    // The environment setting wins even when no file exists there.
    const QString dir = qEnvironmentVariable("PALVOX_KQ_MODULE_DIR");
    if (!dir.isEmpty())
        return dir + u'/' + fileName;
    const QString beside = QCoreApplication::applicationDirPath() + u'/' + fileName;
    // A build tree keeps modules next to the executable.
    if (QFileInfo::exists(beside))
        return beside;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" PALVOX_MODULE_DIR_FROM_APP "/")
           + fileName;
}

const void* entries(const QString& modulePath, const char* kind, std::uint32_t size,
                    const QString& what, QString* error)
{
    // Logs the reason, copies it into error when one was given, and yields null, so each failure
    // path ends in one return.
    const auto refuse = [&](const QString& why) -> const void* {
        const QString reason = QStringLiteral("the %1 module did not load: %2").arg(what, why);
        qWarning().noquote() << reason;
        if (error)
            *error = reason;
        return nullptr;
    };
    // QLibrary keeps one handle per file, so a second call does not load the module again; the
    // module is never unloaded.
    QLibrary module(modulePath);
    if (!module.load())
        return refuse(module.errorString());
    const auto* header = reinterpret_cast<const Header*>(module.resolve("kq_module"));
    if (!header)
        return refuse(QStringLiteral("%1 has no entry table (kq_module)").arg(modulePath));
    // Any single difference refuses the module. For example, a table built at 48 bytes where this
    // app's Table is 56 is rejected even when the versions match.
    if (header->abi != abi || header->size != size || std::strcmp(header->kind, kind) != 0
        || std::strcmp(header->version, PALVOX_VERSION) != 0)
        return refuse(QStringLiteral("%1 is a %2 module of version %3 (entries %4, %5 bytes), "
                                     "not the %6 module of this app's version %7 (entries %8, "
                                     "%9 bytes)")
                          .arg(modulePath, QString::fromUtf8(header->kind),
                               QString::fromUtf8(header->version))
                          .arg(header->abi)
                          .arg(header->size)
                          .arg(QString::fromUtf8(kind), QStringLiteral(PALVOX_VERSION))
                          .arg(abi)
                          .arg(size));
    // The header is the first member of a standard-layout table, so its address is the table's,
    // which the template overload casts back.
    return header;
}

} // namespace kq::loadedModule
