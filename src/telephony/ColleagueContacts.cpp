/*
 * Keeps the directory's colleagues as contacts in the address book and removes them again on
 * request. setEnabled and sync put operations on a queue that drain runs one at a time on the main
 * thread. Each sync or removal reads the stored export map from Settings, hands it with the
 * colleague list to apply on a worker thread, and finish writes the returned map back. apply turns
 * the map and the list into one save request of updates, creates and deletes, keeping entries
 * whose contacts the store cannot yet confirm. The map in Settings is the only record of which
 * contacts the export made.
 */
#include "telephony/ColleagueContacts.h"

#include "data/Log.h"
#include "data/Settings.h"

#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace kq {

const QString ColleagueContacts::GroupName = QStringLiteral("palvox KQ");

namespace {

// fullName collapses runs of spaces, so "Ann  Lee " becomes "Ann Lee", while the given and family
// names come from splitName.
ContactStore::Card cardFor(const ColleagueContacts::Colleague& colleague)
{
    ContactStore::Card card;
    std::tie(card.givenName, card.familyName) = ColleagueContacts::splitName(colleague.name);
    card.fullName = colleague.name.split(u' ', Qt::SkipEmptyParts).join(u' ');
    card.organization = ColleagueContacts::GroupName;
    card.numbers = colleague.numbers;
    card.numberLabel = ColleagueContacts::GroupName;
    card.workEmail = colleague.email;
    card.photo = colleague.image;
    return card;
}

// Stored as a QVariantMap of strings, the only shape readMap accepts back.
void writeMap(const ColleagueContacts::ExportMap& map)
{
    QVariantMap stored;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        stored.insert(it.key(), it.value());
    Settings().setValue(QString::fromLatin1(ColleagueContacts::MapKey), stored);
}

} // namespace

// Only reads the stored choice (off when absent); nothing is synced until setEnabled or sync is
// called.
ColleagueContacts::ColleagueContacts(std::shared_ptr<ContactStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store)),
      m_enabled(Settings().boolean(QString::fromLatin1(EnabledKey), false))
{}

// "Anna Maria Lee" gives {"Anna Maria", "Lee"}; with fewer than two words the name comes back
// untouched as the given name, so " Lee " gives {" Lee ", ""} and "" gives {"", ""}.
std::pair<QString, QString> ColleagueContacts::splitName(const QString& name)
{
    // Only the plain space separates words; a tab or another space character is part of one.
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return {name, QString()};
    return {words.first(words.size() - 1).join(u' '), words.last()};
}

std::optional<ContactStore::Group> ColleagueContacts::ensureGroup(ContactStore& store)
{
    return store.ensureGroup(GroupName);
}

// Every change goes into a single save request, so the store either takes all of it or reports an
// error and the old map stands.
ColleagueContacts::Result ColleagueContacts::apply(ContactStore& store,
                                                   const QList<Colleague>& colleagues,
                                                   const ExportMap& map)
{
    ContactStore::SaveRequest request;
    ExportMap next;
    QStringList createdFor;
    // An empty list is a removal, which never creates the group.
    if (!colleagues.isEmpty())
        request.group = ensureGroup(store);

    QSet<QString> listed;
    for (const Colleague& colleague : colleagues) {
        // Only the first entry of a repeated colleague id is exported.
        if (listed.contains(colleague.id))
            continue; // a second entry would orphan the first one's contact
        listed.insert(colleague.id);
        const ContactStore::Card card = cardFor(colleague);
        // A mapped contact the store reports as gone falls through to be created again.
        if (const auto known = map.constFind(colleague.id); known != map.cend()) {
            const ContactStore::Lookup lookup = store.find(*known);
            if (lookup == ContactStore::Lookup::Exists) {
                request.updates.push_back({*known, card});
                next.insert(colleague.id, *known);
                continue;
            }
            if (lookup == ContactStore::Lookup::Unknown) {
                // Only a contact the store calls gone is made again; anything else would leave
                // a duplicate once the store answers. Try again on the next run.
                next.insert(colleague.id, *known);
                continue;
            }
        }
        // createdFor keeps the order of request.creates, so the ids the store returns can be
        // paired with colleague ids after the save.
        request.creates.push_back(card);
        createdFor << colleague.id;
    }

    // Mapped contacts of colleagues no longer listed: existing ones are deleted, unknown ones stay
    // in the map for a later run, gone ones are simply dropped.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (listed.contains(it.key()))
            continue;
        switch (store.find(it.value())) {
        case ContactStore::Lookup::Exists:
            request.deletes << it.value();
            break;
        case ContactStore::Lookup::Unknown:
            next.insert(it.key(), it.value()); // still ours to delete once the store answers
            break;
        case ContactStore::Lookup::Gone:
            break;
        }
    }

    const ContactStore::SaveResult saved = store.save(request);
    if (saved.error) {
        // Nothing is known to have changed: the old map still names every contact we made.
        return Result{map, saved.error};
    }
    // Pairs by index and stops at the shorter list: createdFor [a, b] with createdIds [x, y] adds
    // a->x and b->y.
    for (qsizetype i = 0; i < createdFor.size() && i < saved.createdIds.size(); ++i)
        next.insert(createdFor[i], saved.createdIds[i]);
    const bool wrote =
        !request.updates.empty() || !request.creates.empty() || !request.deletes.empty();
    return Result{next, std::nullopt, wrote};
}

// A missing key, a value of another type, or any single non-string entry yields an empty map, not
// a partial one.
ColleagueContacts::ExportMap ColleagueContacts::readMap()
{
    const QVariant stored = Settings().value(QString::fromLatin1(MapKey));
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    ExportMap map;
    const QVariantMap values = stored.toMap();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return {};
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

QSet<QString> ColleagueContacts::exportedIds()
{
    const ExportMap map = readMap();
    return QSet<QString>(map.cbegin(), map.cend());
}

// QPointer self is checked after each await, since the object may be destroyed while the worker
// runs.
QCoro::Task<> ColleagueContacts::setEnabled(bool on, QList<Directory::Entry> users,
                                            std::optional<QString> selfId, AvatarLoader loadAvatar)
{
    QPointer self(this);
    if (!on) {
        setEnabledFlag(false);
        Settings().setValue(QString::fromLatin1(EnabledKey), false);
        // Turning off queues a removal, which drain runs after any sync already queued or running.
        m_queue.push_back(Operation{std::nullopt});
        co_await drain();
        co_return;
    }
    // No permission prompt exists here: access means the address-book service answers.
    auto store = m_store;
    QFuture<bool> checking = QtConcurrent::run([store] { return store->available(); });
    const bool answers = co_await checking;
    if (!self)
        co_return;
    // On failure the enabled flag and its stored value are left unchanged; only the error text
    // tells why.
    if (!answers) {
        setLastError(store->switchedOff()
                         ? tr("Allow access to contacts in Settings first.")
                         : tr("The address book does not answer. Once it runs, turn on "
                              "\"Colleagues in address book\" again."));
        co_return;
    }
    setEnabledFlag(true);
    Settings().setValue(QString::fromLatin1(EnabledKey), true);
    co_await sync(std::move(users), std::move(selfId), std::move(loadAvatar));
}

QCoro::Task<> ColleagueContacts::sync(QList<Directory::Entry> users, std::optional<QString> selfId,
                                      AvatarLoader loadAvatar)
{
    // Calls while disabled do nothing, not even queue a request.
    if (!m_enabled)
        co_return;
    SyncRequest request{std::move(users), std::move(selfId), std::move(loadAvatar)};
    // Requests that pile up while one runs collapse into one run with the latest directory.
    if (!m_queue.empty() && m_queue.back().sync)
        m_queue.back().sync = std::move(request);
    else
        m_queue.push_back(Operation{std::move(request)});
    co_await drain();
}

QCoro::Task<> ColleagueContacts::drain()
{
    // A second caller returns at once, before its request has run; only the first caller's task
    // waits for the queue to empty.
    if (m_draining)
        co_return; // the running drain takes the new request in turn
    m_draining = true;
    QPointer self(this);
    while (!m_queue.empty()) {
        Operation operation = std::move(m_queue.front());
        m_queue.pop_front();
        if (operation.sync) {
            if (!m_enabled)
                continue; // turned off since it was asked for
            co_await runSync(std::move(*operation.sync));
        } else {
            co_await runRemoval();
        }
        // After destruction the loop stops without touching members, so neither m_draining nor
        // idle is reached.
        if (!self)
            co_return;
    }
    m_draining = false;
    emit idle();
}

// Skips the signed-in user and anyone without a direct number; avatars load one after another,
// each awaited before the next entry.
QCoro::Task<> ColleagueContacts::runSync(SyncRequest request)
{
    QPointer self(this);
    setSyncing(true);
    QList<Colleague> colleagues;
    for (const Directory::Entry& entry : request.users) {
        if (request.selfId && entry.id == *request.selfId)
            continue;
        if (!entry.numbers || entry.numbers->isEmpty())
            continue;
        Colleague colleague{entry.id,       entry.name,       entry.email,
                            *entry.numbers, entry.extension_, std::nullopt};
        if (entry.avatar && request.loadAvatar) {
            QCoro::Task<std::optional<QByteArray>> loading = request.loadAvatar(*entry.avatar);
            colleague.image = co_await loading;
            if (!self)
                co_return;
        }
        colleagues.append(std::move(colleague));
    }
    // The map is read when the run starts, not when it was asked for, so it includes what the
    // previous run's finish wrote.
    const ExportMap map = readMap();
    auto store = m_store;
    QFuture<Result> exporting =
        QtConcurrent::run([store, colleagues, map] { return apply(*store, colleagues, map); });
    const Result result = co_await exporting;
    if (!self)
        co_return;
    finish(result);
    // A queued re-run follows at once; the settings screen sees one continuous sync.
    if (m_queue.empty() || !m_queue.front().sync || !m_enabled)
        setSyncing(false);
}

// apply with an empty list deletes every mapped contact the store confirms and keeps the
// unconfirmed ones in the map.
QCoro::Task<> ColleagueContacts::runRemoval()
{
    QPointer self(this);
    const ExportMap map = readMap();
    auto store = m_store;
    QFuture<Result> removing = QtConcurrent::run([store, map] { return apply(*store, {}, map); });
    const Result result = co_await removing;
    if (!self)
        co_return;
    finish(result);
}

// Writes the map even on error (then the old one), so count is always the number of contacts the
// map names; a success clears the last error.
void ColleagueContacts::finish(const Result& result)
{
    writeMap(result.map);
    setCount(result.map.size());
    if (result.error)
        log(QStringLiteral("phone"),
            QStringLiteral("Contacts export failed: %1").arg(*result.error), LogLevel::Error);
    setLastError(result.error);
    if (result.wrote)
        emit storeChanged();
}

// Like the three setters below, emits its signal only when the value really changes.
void ColleagueContacts::setEnabledFlag(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

void ColleagueContacts::setSyncing(bool syncing)
{
    if (m_syncing == syncing)
        return;
    m_syncing = syncing;
    emit syncingChanged();
}

void ColleagueContacts::setLastError(const std::optional<QString>& error)
{
    if (m_lastError == error)
        return;
    m_lastError = error;
    emit lastErrorChanged();
}

void ColleagueContacts::setCount(qint64 count)
{
    if (m_count == count)
        return;
    m_count = count;
    emit countChanged();
}

} // namespace kq
