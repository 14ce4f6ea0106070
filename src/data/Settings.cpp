#include "data/Settings.h"

#include "data/StoredFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

namespace kq {

namespace {

QMutex pathMutex;
QString chosenPath;
QString formerApplicationName;
QSet<QString> checkedPaths;

// One line of a settings file: where it starts and how long it is, its newline included.
struct Line {
    qint64 at = 0;
    qint64 length = 0;
};

// The lines of the file, found in blocks: a line of any length costs no more memory than a block.
std::optional<std::vector<Line>> linesOf(QFile& file)
{
    std::vector<Line> lines{Line{}};
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    qint64 at = 0;
    for (;;) {
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        for (qint64 i = 0; i < got;) {
            const void* end = std::memchr(block.constData() + i, '\n', size_t(got - i));
            const qint64 next = end ? static_cast<const char*>(end) - block.constData() + 1 : got;
            lines.back().length += next - i;
            if (end)
                lines.push_back(Line{at + next, 0});
            i = next;
        }
        at += got;
    }
    if (lines.back().length == 0)
        lines.pop_back();
    return lines;
}

// The text before "=" of a line, to name what was dropped.
QString keyOf(QFile& file, const Line& line)
{
    if (!file.seek(line.at))
        return {};
    const QByteArray start = file.read(std::min<qint64>(line.length, 64));
    return QString::fromUtf8(start.left(start.indexOf('=') < 0 ? start.size() : start.indexOf('=')))
        .trimmed();
}

// A settings file past its bound keeps what fits: its largest lines (one huge value, as a rule)
// are dropped until the rest fits, and the other values stay. The file as it was is set aside.
void dropLargestValues(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const std::optional<std::vector<Line>> lines = linesOf(file);
    if (!lines)
        return;
    std::vector<std::size_t> bySize(lines->size());
    std::iota(bySize.begin(), bySize.end(), std::size_t(0));
    std::stable_sort(bySize.begin(), bySize.end(), [&](std::size_t a, std::size_t b) {
        return (*lines)[a].length > (*lines)[b].length;
    });
    qint64 total = 0;
    for (const Line& line : *lines)
        total += line.length;
    std::vector<bool> dropped(lines->size(), false);
    QStringList keys;
    for (std::size_t i = 0; i < bySize.size() && total > Settings::largestFile; ++i) {
        dropped[bySize[i]] = true;
        total -= (*lines)[bySize[i]].length;
        keys.append(keyOf(file, (*lines)[bySize[i]]));
    }
    file.close();
    const QString aside = StoredFile::asidePath(path);
    StoredFile::setAside(path, QStringLiteral("the settings file"),
                         QStringLiteral("more than the %1 bytes it may hold; its other values are "
                                        "kept, without those of %2")
                             .arg(Settings::largestFile)
                             .arg(keys.join(QStringLiteral(", "))));
    QFile from(aside);
    QSaveFile to(path);
    if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly))
        return;
    for (std::size_t i = 0; i < lines->size(); ++i) {
        if (dropped[i])
            continue;
        const Line& line = (*lines)[i];
        if (!from.seek(line.at) || to.write(from.read(line.length)) != line.length)
            return;
    }
    to.commit();
}

// The settings file, looked at once per run before it is first read: QSettings reads it whole
// and writes it whole at every change, so a file edited to hold far more than settings (or a
// FIFO put in its place) would hold up the start and every change. Such a file is set aside,
// or, when values made it too large, kept without them.
QString checkedFilePath()
{
    const QString path = Settings::filePath();
    {
        const QMutexLocker lock(&pathMutex);
        if (checkedPaths.contains(path))
            return path;
        checkedPaths.insert(path);
    }
    const QFileInfo file(path);
    if (file.exists() && !file.isFile())
        StoredFile::setAside(path, QStringLiteral("the settings file"),
                             QStringLiteral("not a regular file"));
    else if (file.size() > Settings::largestFile)
        dropLargestValues(path);
    return path;
}

} // namespace

Settings::Settings()
    : m_settings(std::make_unique<QSettings>(checkedFilePath(), QSettings::IniFormat))
{}

Settings::~Settings() = default;

bool Settings::contains(const QString& key) const
{
    return m_settings->contains(key);
}

QVariant Settings::value(const QString& key, const QVariant& fallback) const
{
    return m_settings->value(key, fallback);
}

QString Settings::string(const QString& key, const QString& fallback) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid() || !v.canConvert<QString>())
        return fallback;
    return v.toString();
}

bool Settings::boolean(const QString& key, bool fallback) const
{
    const QVariant v = m_settings->value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return fallback;
}

QByteArray Settings::bytes(const QString& key) const
{
    const QVariant v = m_settings->value(key);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    if (v.typeId() == QMetaType::QString)
        return v.toString().toUtf8();
    return {};
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}

void Settings::remove(const QString& key)
{
    m_settings->remove(key);
    m_settings->sync();
}

void Settings::carryOver(const QString& key)
{
    if (m_settings->contains(key))
        return;
    QString application;
    {
        QMutexLocker lock(&pathMutex);
        application = formerApplicationName;
    }
    const QVariant former =
        application.isEmpty()
            ? QSettings().value(key)
            : QSettings(QCoreApplication::organizationName(), application).value(key);
    if (former.isValid())
        setValue(key, former);
}

void Settings::setFormerApplicationName(const QString& name)
{
    QMutexLocker lock(&pathMutex);
    formerApplicationName = name;
}

void Settings::setFilePath(const QString& path)
{
    QMutexLocker lock(&pathMutex);
    chosenPath = path;
}

QString Settings::filePath()
{
    QMutexLocker lock(&pathMutex);
    if (!chosenPath.isEmpty())
        return chosenPath;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/palvox/kq.ini");
}

} // namespace kq
