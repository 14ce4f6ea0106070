#include "data/Settings.h"

#include "data/StoredFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

namespace kq {

namespace {

QMutex pathMutex;
QString chosenPath;
QString formerApplicationName;
QSet<QString> checkedPaths;

// The settings file, looked at once per run before it is first read: QSettings reads it whole
// and writes it whole at every change, so a file edited to hold far more than settings (or a
// FIFO put in its place) would hold up the start and every change. Such a file is set aside.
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
        StoredFile::setAside(path, QStringLiteral("the settings file"),
                             QStringLiteral("%1 bytes, more than the %2 it may hold")
                                 .arg(file.size())
                                 .arg(Settings::largestFile));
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
