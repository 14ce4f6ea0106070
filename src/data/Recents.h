#pragma once

#include "data/Settings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <optional>

namespace kq {

class JsonReader;

// One call in Recents. Optional fields are left out of the stored JSON when absent.
struct RecentsEntry {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString remote MEMBER remote)
    Q_PROPERTY(QVariant name READ nameValue)
    Q_PROPERTY(bool incoming MEMBER incoming)
    Q_PROPERTY(QDateTime date MEMBER date)
    Q_PROPERTY(QVariant duration READ durationValue)
    Q_PROPERTY(bool answered MEMBER answered)
    Q_PROPERTY(bool inProgress READ isInProgress)
    Q_PROPERTY(QVariant connectedAt READ connectedAtValue)
    Q_PROPERTY(bool interrupted READ isInterrupted)
    Q_PROPERTY(QVariant failure READ failureValue)

public:
    QUuid id;
    QString remote;
    std::optional<QString> name;
    bool incoming = false;
    QDateTime date;                 // when the attempt started
    std::optional<double> duration; // seconds from connect to finish
    bool answered = false;
    std::optional<bool> inProgress;
    std::optional<QDateTime> connectedAt;
    std::optional<bool> interrupted; // the app stopped while the call ran
    std::optional<QString> failure;  // why an outgoing call failed

    bool operator==(const RecentsEntry&) const = default;

    // Absent values are an undefined QVariant, for the views.
    QVariant nameValue() const { return name ? QVariant(*name) : QVariant(); }
    QVariant durationValue() const { return duration ? QVariant(*duration) : QVariant(); }
    bool isInProgress() const { return inProgress.value_or(false); }
    QVariant connectedAtValue() const { return connectedAt ? QVariant(*connectedAt) : QVariant(); }
    bool isInterrupted() const { return interrupted.value_or(false); }
    QVariant failureValue() const { return failure ? QVariant(*failure) : QVariant(); }

    // One object of the stored array; a bad field throws JsonReader::Error.
    static RecentsEntry read(const JsonReader& json);
    QJsonObject toJson() const;
};

// The calls made or received on this computer, newest first, at most 200; kept by the app
// itself, apart from the server's call log. Main thread only. Every change is written at once,
// whole, under "recents.v1".
class Recents : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<kq::RecentsEntry> entries READ entries NOTIFY entriesChanged)

public:
    using Entry = RecentsEntry;

    using Clock = std::function<QDateTime()>;
    static constexpr int maxEntries = 200;
    static QString key() { return QStringLiteral("recents.v1"); }

    // Loads the stored list; entries left in progress by the last run become interrupted.
    explicit Recents(QObject* parent = nullptr);

    QList<Entry> entries() const { return m_entries; }
    // Notifies only when the list differs.
    void setEntries(const QList<Entry>& entries);

    // Starts an entry at the top; an entry with the same id is replaced.
    void add(const QUuid& id, const QString& remote, const std::optional<QString>& name,
             bool incoming);
    void markConnected(const QUuid& id, const QDateTime& at);
    // Ends the entry; an absent failure clears an earlier one.
    void finish(const QUuid& id, const std::optional<QString>& failure = std::nullopt);
    void save();

    // "Now" for new entries and durations; tests set their own.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The stored form: a compact JSON array. decode() skips entries it cannot read and counts
    // them in `skipped`; a document that is no array at all reads as empty, with skipped = -1.
    static QByteArray encode(const QList<Entry>& entries);
    static QList<Entry> decode(const QByteArray& json, int* skipped = nullptr);

signals:
    void entriesChanged();

private:
    void load();
    // Applies `change` to the first entry with `id` and saves; nothing when there is none.
    void update(const QUuid& id, const std::function<void(Entry&)>& change);

    Settings m_settings;
    QList<Entry> m_entries;
    Clock m_clock = [] { return QDateTime::currentDateTimeUtc(); };
};

} // namespace kq
