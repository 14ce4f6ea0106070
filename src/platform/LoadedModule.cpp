#include "platform/LoadedModule.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QtDebug>

namespace kq::loadedModule {

QString path(const QString& fileName)
{
    const QString dir = qEnvironmentVariable("PALVOX_KQ_MODULE_DIR");
    if (!dir.isEmpty())
        return dir + u'/' + fileName;
    const QString beside = QCoreApplication::applicationDirPath() + u'/' + fileName;
    if (QFileInfo::exists(beside))
        return beside;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" PALVOX_MODULE_DIR_FROM_APP "/")
           + fileName;
}

Function resolve(const QString& modulePath, const char* symbol, const QString& what, QString* error)
{
    // QLibrary keeps one handle per file, so a second resolve does not load the module again;
    // the module is never unloaded.
    QLibrary module(modulePath);
    const auto function = reinterpret_cast<Function>(module.resolve(symbol));
    if (!function) {
        const QString reason =
            QStringLiteral("the %1 module did not load: %2").arg(what, module.errorString());
        qWarning().noquote() << reason;
        if (error)
            *error = reason;
    }
    return function;
}

} // namespace kq::loadedModule
