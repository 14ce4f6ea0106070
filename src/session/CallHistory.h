#pragma once

#include "data/CallLogPage.h"
#include "session/CallHistoryItem.h"
#include "session/SessionFeature.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace kq {

class SessionScope;

// The signed-in user's call log as the server keeps it, fetched page by page (newest first),
// with a copy of the first page in the cache folder so the list is there at start before the
// first answer. Main thread only. The screens show CallHistoryModel, built from `items()`.
class CallHistory : public QObject, public SessionFeature {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool reachedEnd READ reachedEnd NOTIFY reachedEndChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
    // Empty when the last page request succeeded.
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    using Row = CallLogRow;
    using Item = CallHistoryItem;
    using Identity = CallHistoryIdentity;

    static constexpr int pageSize = 50;
    static QString defaultCacheFile();

    // A page of rows takes some tens of kilobytes; a larger file was not written by the app.
    static constexpr qint64 largestCacheFile = 4 * 1024 * 1024;

    // Reads the cache file (`cacheFile`, by default "calls.v1.json" in the cache folder) away
    // from the main thread; its rows come unless an answer or a clear() came first. A missing
    // file leaves the history empty and not loaded; one too large or unreadable too, and it is
    // set aside with a log line.
    explicit CallHistory(SessionScope& scope, QString cacheFile = defaultCacheFile(),
                         QObject* parent = nullptr);
    ~CallHistory() override;

    const QList<Row>& rows() const { return m_rows; }
    bool loading() const { return m_loading; }
    bool reachedEnd() const { return m_reachedEnd; }
    bool hasLoaded() const { return m_hasLoaded; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    const QString& cacheFile() const { return m_cacheFile; }
    // The cache file has been read (or found missing or set aside).
    bool cacheRead() const { return m_cacheRead; }

    // Without a cursor: the newest page replaces the rows and the cache file. Asked while a page
    // is being fetched, it runs once that fetch is over (a refresh after a call is never lost).
    // With a cursor: the rows older than it, appended without those already held; asked while
    // another fetch runs, it is dropped (the list asks again when its end comes into view).
    // Never fails: the outcome is in the properties.
    QCoro::Task<> load(std::optional<QString> before);
    // The newest page.
    QCoro::Task<> load() override { return load(std::optional<QString>()); }
    // The page after the last row held, unless the end was reached or nothing is held.
    QCoro::Task<> loadMore();
    // Empties the rows and removes the cache file; `loading`, `reachedEnd` and `lastError` stay
    // until the next answer. A page still in flight is dropped by the session's generation.
    void clear();
    // clear() for sign-out and reset; a refresh queued for the previous user is forgotten too.
    void reset() override;

    // The list the screens show: these rows merged with the local call list.
    QList<Item> items(const QList<RecentsEntry>& local, const Identity& identity) const;

    // For the views: load() and loadMore(), started and left to run; the properties tell the
    // outcome. Leaving the screen does not stop them, so no cancelled load reads as a failure.
    // A reload asked while the newest page is on its way waits for that answer.
    Q_INVOKABLE void requestReload();
    Q_INVOKABLE void requestMore();

signals:
    void rowsChanged();
    void cacheReadFinished();
    void loadingChanged();
    void reachedEndChanged();
    void hasLoadedChanged();
    void lastErrorChanged();

private:
    // Tests hand pages in through CallHistoryTestAccess as a server answer would.
    friend class CallHistoryTestAccess;

    // One page request and its answer; an answer for an earlier generation is dropped.
    QCoro::Task<> fetch(std::optional<QString> before);
    QCoro::Task<> readCache();
    void writeCache() const;
    void setRows(const QList<Row>& rows);
    // A further page: its rows after those held, repeats dropped by call id. False when it
    // brought no row not held already.
    bool appendPage(const QList<Row>& rows);
    void setLoading(bool loading);
    void setReachedEnd(bool reachedEnd);
    void setHasLoaded(bool hasLoaded);
    void setLastError(const std::optional<QString>& error);

    SessionScope& m_scope;
    QString m_cacheFile;
    QList<Row> m_rows;
    // Counts the changes of the rows: the cache's rows come only before any other.
    quint64 m_rowsChanges = 0;
    bool m_cacheRead = false;
    bool m_loading = false;
    bool m_reachedEnd = false;
    bool m_hasLoaded = false;
    std::optional<QString> m_lastError;
    bool m_refreshQueued = false;
    // The page on its way is the newest.
    bool m_fetchingNewest = false;
};

} // namespace kq
