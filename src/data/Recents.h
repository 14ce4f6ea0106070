#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace kq {

class JsonReader;

// One call in Recents. Optional fields are left out of the stored JSON when absent.
struct RecentsEntry {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString remote MEMBER remote)
    // Each optional field is a has-flag and its value (empty or zero when absent).
    Q_PROPERTY(bool hasName READ hasName)
    Q_PROPERTY(QString name READ nameText)
    Q_PROPERTY(bool incoming MEMBER incoming)
    Q_PROPERTY(QDateTime date MEMBER date)
    Q_PROPERTY(bool hasDuration READ hasDuration)
    Q_PROPERTY(double duration READ durationSeconds)
    Q_PROPERTY(bool answered MEMBER answered)
    Q_PROPERTY(bool inProgress READ isInProgress)
    Q_PROPERTY(bool hasConnectedAt READ hasConnectedAt)
    Q_PROPERTY(QDateTime connectedAt READ connectedAtTime)
    Q_PROPERTY(bool interrupted READ isInterrupted)
    Q_PROPERTY(bool hasFailure READ hasFailure)
    Q_PROPERTY(QString failure READ failureText)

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

    bool hasName() const { return name.has_value(); }
    QString nameText() const { return name.value_or(QString()); }
    bool hasDuration() const { return duration.has_value(); }
    double durationSeconds() const { return duration.value_or(0.0); }
    bool isInProgress() const { return inProgress.value_or(false); }
    bool hasConnectedAt() const { return connectedAt.has_value(); }
    QDateTime connectedAtTime() const { return connectedAt.value_or(QDateTime()); }
    bool isInterrupted() const { return interrupted.value_or(false); }
    bool hasFailure() const { return failure.has_value(); }
    QString failureText() const { return failure.value_or(QString()); }

    // One object of the stored array; a bad field throws JsonReader::Error.
    static RecentsEntry read(const JsonReader& json);
    QJsonObject toJson() const;
};

// The calls made or received on this computer, newest first, at most 200; kept by the app
// itself, apart from the server's call log, in a file of the user's alone. Main thread only.
// Every change is written whole, away from the main thread; changes that follow each other
// quickly are written once.
class Recents : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<kq::RecentsEntry> entries READ entries NOTIFY entriesChanged)

public:
    using Entry = RecentsEntry;

    using Clock = std::function<QDateTime()>;
    static constexpr int maxEntries = 200;
    // A full list takes some 60 kB; a larger file was not written by the app and is set aside.
    static constexpr qint64 largestFile = 1024 * 1024;
    // Where older versions kept the list, in the settings file: carried over once.
    static QString key() { return QStringLiteral("recents.v1"); }
    static QString defaultFile();

    // Loads the stored list from `file` (carried over from the settings when there is none);
    // entries left in progress by the last run become interrupted. A file that cannot be read
    // is set aside, with a log line, and the list starts empty.
    explicit Recents(QString file = defaultFile(), QObject* parent = nullptr);
    const QString& file() const { return m_file; }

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
    // The list kept in the settings by an older version, moved into the file. Empty when there
    // is none.
    QByteArray carryOver();
    // Applies `change` to the first entry with `id` and saves; nothing when there is none.
    void update(const QUuid& id, const std::function<void(Entry&)>& change);

    QString m_file;
    QList<Entry> m_entries;
    Clock m_clock = [] { return QDateTime::currentDateTimeUtc(); };
};

} // namespace kq
