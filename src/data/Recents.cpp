/*
 * Keeps the local list of recent calls, newest first, and stores it as a compact JSON array in a
 * private file. Dates are held as seconds since 2001-01-01 UTC. Loading happens once, in the
 * constructor, and may carry the list over from the settings. Each change is made on a copy of the
 * list, announced with a single signal, and then handed to a deferred write. Calls that a previous
 * run left in progress are marked interrupted when the list is loaded.
 */
#include "data/Recents.h"
#include "data/JsonReader.h"
#include "data/JsonWriter.h"
#include "data/Log.h"
#include "data/Settings.h"
#include "data/StoredFile.h"
#include "platform/CacheFolder.h"
#include "platform/PrivateFiles.h"

#include <QFileInfo>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <cmath>

namespace kq {

namespace {

// Points in time are stored as seconds since 2001-01-01 00:00:00 UTC.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
// About 3000 years either way: far beyond any call, well inside what QDateTime holds.
constexpr double maxSeconds = 1e11;

// Millisecond precision, for example 2001-01-01 00:01:30.500 UTC gives 90.5.
double toSeconds(const QDateTime& t)
{
    return double(referenceDate.msecsTo(t)) / 1000.0;
}

// Values that are not finite or lie beyond ±1e11 seconds go to json.fail. Valid values round to
// the nearest millisecond, so 90.5004 becomes 90500 ms.
QDateTime fromSeconds(const JsonReader& json, const QString& key, double seconds)
{
    if (!std::isfinite(seconds) || std::abs(seconds) > maxSeconds)
        json.fail(key, QStringLiteral("date out of range"));
    return referenceDate.addMSecs(std::llround(seconds * 1000.0));
}

// The 36-character check allows only the bare hyphenated form, so a braced UUID (38 characters) is
// refused. So is the null UUID.
QUuid readUuid(const JsonReader& json, const QString& key)
{
    const QString text = json.string(key);
    const QUuid id = QUuid::fromString(text);
    if (text.size() != 36 || id.isNull())
        json.fail(key, QStringLiteral("expected a UUID"));
    return id;
}

} // namespace

// `id`, `remote`, `incoming`, `date` and `answered` are required. `connectedAt` is converted and
// range-checked only when its key is present.
RecentsEntry RecentsEntry::read(const JsonReader& json)
{
    RecentsEntry e;
    e.id = readUuid(json, QStringLiteral("id"));
    // Kept as they came in calls of older versions, and shown as anything from outside is.
    e.remote = json.text(QStringLiteral("remote"));
    e.name = json.optionalText(QStringLiteral("name"));
    e.incoming = json.boolean(QStringLiteral("incoming"));
    e.date = fromSeconds(json, QStringLiteral("date"), json.number(QStringLiteral("date")));
    e.duration = json.optionalNumber(QStringLiteral("duration"));
    e.answered = json.boolean(QStringLiteral("answered"));
    e.inProgress = json.optionalBoolean(QStringLiteral("inProgress"));
    if (const auto at = json.optionalNumber(QStringLiteral("connectedAt")))
        e.connectedAt = fromSeconds(json, QStringLiteral("connectedAt"), *at);
    e.interrupted = json.optionalBoolean(QStringLiteral("interrupted"));
    e.failure = json.optionalString(QStringLiteral("failure"));
    return e;
}

// The id is written without braces and in upper case: 36 characters, which readUuid accepts.
QJsonObject RecentsEntry::toJson() const
{
    JsonWriter w;
    w.put(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    w.put(QStringLiteral("remote"), remote);
    w.putOptional(QStringLiteral("name"), name);
    w.put(QStringLiteral("incoming"), incoming);
    w.put(QStringLiteral("date"), toSeconds(date));
    w.putOptional(QStringLiteral("duration"), duration);
    w.put(QStringLiteral("answered"), answered);
    w.putOptional(QStringLiteral("inProgress"), inProgress);
    if (connectedAt)
        w.put(QStringLiteral("connectedAt"), toSeconds(*connectedAt));
    w.putOptional(QStringLiteral("interrupted"), interrupted);
    w.putOptional(QStringLiteral("failure"), failure);
    return w.object();
}

// Each entry becomes one object in a single array, in list order.
QByteArray Recents::encode(const QList<Entry>& entries)
{
    QJsonArray array;
    for (const Entry& e : entries)
        array.append(e.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Failure has two levels. An unparsable document, or one that is not an array, yields an empty
// list and sets `skipped` to -1. A bad single entry is left out and counted, and only the first
// bad entry's path is logged. `skipped` may be null.
QList<Recents::Entry> Recents::decode(const QByteArray& json, int* skipped)
{
    int bad = 0;
    QList<Entry> out;
    QString firstError;
    try {
        const QJsonValue document = JsonReader::parse(json);
        if (!document.isArray())
            throw JsonReader::Error({}, QStringLiteral("expected an array"));
        const QJsonArray array = document.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                out.append(Entry::read(JsonReader(array.at(i), JsonReader::indexPath({}, i))));
            } catch (const JsonReader::Error& e) {
                // One bad entry must not cost the good ones: the next save would drop them all.
                if (bad++ == 0)
                    firstError = e.path();
            }
        }
    } catch (const JsonReader::Error& e) {
        log(QStringLiteral("phone"), QStringLiteral("%1 unreadable: %2").arg(key(), e.message()),
            LogLevel::Error);
        if (skipped)
            *skipped = -1;
        return {};
    }
    if (bad > 0)
        log(QStringLiteral("phone"),
            QStringLiteral("%1: skipped %2 unreadable entries, the first at %3")
                .arg(key())
                .arg(bad)
                .arg(firstError),
            LogLevel::Error);
    if (skipped)
        *skipped = bad;
    return out;
}

// The file name carries a format number.
QString Recents::defaultFile()
{
    return dataFolder() + QStringLiteral("/recents.v1.json");
}

Recents::Recents(QString file, QObject* parent) : QObject(parent), m_file(std::move(file))
{
    load();
}

// The settings bytes are returned even when the file write fails, so the list still loads this run
// and the copy in the settings stays for the next one.
QByteArray Recents::carryOver()
{
    Settings settings;
    if (!settings.contains(key()))
        return {};
    const QByteArray stored = settings.bytes(key());
    // Taken out of the settings only once it is safe in the file; until then it stays there
    // and is read from there.
    if (PrivateFiles::write(m_file, stored))
        settings.remove(key());
    return stored;
}

// Settings are consulted only when the file does not exist. A file that exists but yields no bytes
// leaves the list empty.
void Recents::load()
{
    const QString what = QStringLiteral("the local call list");
    const std::optional<QByteArray> read = StoredFile::read(m_file, largestFile, what);
    const QByteArray stored =
        read ? *read : (QFileInfo::exists(m_file) ? QByteArray() : carryOver());
    if (stored.isEmpty())
        return;
    int skipped = 0;
    QList<Entry> loaded = decode(stored, &skipped);
    // A negative count means the whole document was unreadable, not just some of its entries.
    if (skipped < 0) {
        // Kept aside for whoever wants it back: the next save would replace it.
        if (QFileInfo::exists(m_file))
            StoredFile::setAside(m_file, what, QStringLiteral("not a list of calls"));
        return;
    }
    // The list is stored newest first, so this keeps the newest maxEntries.
    if (loaded.size() > maxEntries)
        loaded.resize(maxEntries);
    bool repaired = false;
    for (Entry& e : loaded) {
        // An entry still in progress at load time was never finished by the run that wrote it. It
        // becomes interrupted, and the repaired list is saved once.
        if (e.inProgress.value_or(false)) {
            e.inProgress.reset();
            e.interrupted = true;
            repaired = true;
        }
    }
    m_entries = loaded;
    if (repaired)
        save();
}

// Notifications come only on real change; an equal list emits nothing.
void Recents::setEntries(const QList<Entry>& entries)
{
    if (entries == m_entries)
        return;
    m_entries = entries;
    emit entriesChanged();
}

// An existing entry with the same id is removed first, so adding it again moves the call to the
// front instead of listing it twice.
void Recents::add(const QUuid& id, const QString& remote, const std::optional<QString>& name,
                  bool incoming)
{
    QList<Entry> next = m_entries;
    next.removeIf([&](const Entry& e) { return e.id == id; });
    Entry e;
    e.id = id;
    e.remote = remote;
    e.name = name;
    e.incoming = incoming;
    e.date = m_clock();
    e.inProgress = true;
    next.prepend(e);
    if (next.size() > maxEntries)
        next.resize(maxEntries);
    // One notification for the whole step, so views redraw once.
    setEntries(next);
    save();
}

void Recents::markConnected(const QUuid& id, const QDateTime& at)
{
    update(id, [&](Entry& e) {
        e.answered = true;
        e.connectedAt = at;
    });
}

// A duration is set only for a connected call. For example, connected at 10:00:00 and finished at
// 10:02:05.250 gives 125.25 seconds. `now` is read once, outside the change.
void Recents::finish(const QUuid& id, const std::optional<QString>& failure)
{
    const QDateTime now = m_clock();
    update(id, [&](Entry& e) {
        if (e.connectedAt)
            e.duration = double(e.connectedAt->msecsTo(now)) / 1000.0;
        e.inProgress.reset();
        e.failure = failure;
    });
}

// An unknown id changes nothing: no signal and no save.
void Recents::update(const QUuid& id, const std::function<void(Entry&)>& change)
{
    QList<Entry> next = m_entries;
    const auto it =
        std::find_if(next.begin(), next.end(), [&](const Entry& e) { return e.id == id; });
    if (it == next.end())
        return;
    change(*it);
    setEntries(next);
    save();
}

// The lambda holds its own copy of the list as it is at this call, so later changes do not alter
// what this write encodes.
void Recents::save()
{
    // Numbers, names and times of the user's calls: the user's alone, and flushed to the disk
    // away from the window (a flush takes tens of milliseconds on a busy disk).
    PrivateFiles::writeSoon(m_file, [entries = m_entries] { return encode(entries); });
}

} // namespace kq
