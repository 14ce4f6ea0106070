#include "data/DirectoryCache.h"

#include "data/JsonReader.h"
#include "platform/CacheFolder.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace kq {

QString DirectoryCache::path()
{
    return cacheFolder() + QStringLiteral("/directory-contacts.json");
}

QByteArray DirectoryCache::encode(const Directory& directory)
{
    QJsonArray stored;
    auto add = [&](const QList<Directory::Entry>& entries, const QString& kind) {
        for (const Directory::Entry& entry : entries)
            if (entry.extension_)
                stored.append(QJsonObject{{QStringLiteral("id"), *entry.extension_},
                                          {QStringLiteral("name"), entry.name},
                                          {QStringLiteral("kind"), kind}});
    };
    add(directory.users, QStringLiteral("Colleague"));
    add(directory.groups, QStringLiteral("Group"));
    add(directory.flows, QStringLiteral("Call flow"));

    return QJsonDocument(stored).toJson(QJsonDocument::Compact);
}

void DirectoryCache::write(const QByteArray& text)
{
    // Colleagues' names and numbers: readable by the user alone.
    PrivateFiles::write(path(), text);
}

void DirectoryCache::writeSoon(QByteArray text)
{
    PrivateFiles::writeSoon(path(), std::move(text));
}

QList<DirectoryContact> DirectoryCache::load()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<DirectoryContact> contacts;
    try {
        const QJsonValue document = JsonReader::parse(file.readAll());
        if (!document.isArray())
            return {};
        const QJsonArray array = document.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const JsonReader r(array.at(i), JsonReader::indexPath({}, i));
            contacts.append({r.id(QStringLiteral("id")), r.name(QStringLiteral("name")),
                             r.string(QStringLiteral("kind"))});
        }
    } catch (const JsonReader::Error&) {
        return {};
    }
    return contacts;
}

void DirectoryCache::clear()
{
    PrivateFiles::remove(path());
}

} // namespace kq
