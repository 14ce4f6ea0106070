#include "platform/HardwareModel.h"

#include <QFile>

namespace kq {

namespace {

// The text up to the first zero byte (the device tree ends its strings with one), invalid
// UTF-8 replaced, surrounding white space gone. Firmware files are short; more is not a name.
QString firstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.read(256);
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes).trimmed();
}

} // namespace

QString HardwareModel::read(const QString& root)
{
    const QString base = root.endsWith(u'/') ? root : root + u'/';
    for (const char* path : {"sys/class/dmi/id/product_name", "proc/device-tree/model"})
        if (QString model = firstLine(base + QLatin1String(path)); !model.isEmpty())
            return model;
    return {};
}

} // namespace kq
