#include "data/DirectoryCache.h"

#include "data/Disposal.h"
#include "data/JsonReader.h"
#include "platform/CacheFolder.h"
#include "platform/PrivateFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

namespace kq {

namespace {

// The copy held in memory, and how many times it was replaced: a read of the file that began
// before a copy was kept must not replace it with the older file.
std::mutex heldMutex;
std::shared_ptr<const DirectoryCopy> heldCopy;
quint64 heldChanges = 0;
std::optional<QFuture<void>> preloading;

void hold(std::shared_ptr<const DirectoryCopy> copy)
{
    std::shared_ptr<const DirectoryCopy> before;
    {
        const std::lock_guard lock(heldMutex);
        before = std::exchange(heldCopy, std::move(copy));
        ++heldChanges;
    }
    // A copy of thousands of contacts is freed on the pool, not where a new one is kept.
    if (before)
        disposeApart(std::move(before));
}

} // namespace

QString DirectoryCache::path()
{
    return cacheFolder() + QStringLiteral("/directory-contacts.json");
}

void DirectoryCache::save(const Directory& directory)
{
    auto copy = std::make_shared<const DirectoryCopy>(directory);
    // Colleagues' names and numbers: readable by the user alone.
    PrivateFiles::write(path(), copy->text());
    hold(std::move(copy));
}

void DirectoryCache::keepSoon(std::shared_ptr<const DirectoryCopy> copy, QByteArray text)
{
    hold(std::move(copy));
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

std::shared_ptr<const DirectoryCopy> DirectoryCache::held()
{
    static const auto none = std::make_shared<const DirectoryCopy>();
    const std::lock_guard lock(heldMutex);
    return heldCopy ? heldCopy : none;
}

QFuture<void> DirectoryCache::preload()
{
    const std::lock_guard lock(heldMutex);
    if (heldCopy)
        return QtFuture::makeReadyFuture();
    if (preloading && !preloading->isFinished())
        return *preloading;
    const quint64 changes = heldChanges;
    preloading = QtConcurrent::run([changes] {
        auto copy = std::make_shared<const DirectoryCopy>(DirectoryCopy::fromContacts(load()));
        const std::lock_guard lock(heldMutex);
        if (heldChanges == changes)
            heldCopy = std::move(copy);
    });
    return *preloading;
}

void DirectoryCache::clear()
{
    hold(nullptr);
    PrivateFiles::remove(path());
}

} // namespace kq
