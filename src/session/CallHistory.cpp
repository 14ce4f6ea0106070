#include "session/CallHistory.h"

#include "data/API.h"
#include "data/Endpoints.h"
#include "data/StoredFile.h"
#include "platform/CacheFolder.h"
#include "platform/PrivateFiles.h"
#include "session/Assign.h"
#include "session/FailureText.h"
#include "session/ScopedAnswer.h"
#include "session/SessionScope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace kq {

namespace {

// The server answers the rows that started strictly before the cursor. Asking from just after
// the last row's start brings that row again together with any others of the same time that
// the page boundary cut off; the repeats are dropped by call id.
QString cursorAfter(const QString& startAt)
{
    const std::optional<QDateTime> start = CallHistoryItems::timestamp(startAt);
    if (!start)
        return startAt;
    return start->addMSecs(1).toUTC().toString(Qt::ISODateWithMs);
}

// The rows of the copy in `file`, read and decoded within its bound; nothing when there is no
// copy or it cannot be taken (then it is set aside, with a log line). Any thread.
std::optional<QList<CallLogRow>> cachedRows(const QString& file)
{
    const QString what = QStringLiteral("the call log's copy");
    const std::optional<QByteArray> bytes =
        StoredFile::read(file, CallHistory::largestCacheFile, what);
    if (!bytes)
        return std::nullopt;
    try {
        return JsonReader::readDocument<CallLogPage>(*bytes).calls;
    } catch (const JsonReader::Error& e) {
        // The first answer would replace it.
        StoredFile::setAside(file, what, e.message());
        return std::nullopt;
    }
}

} // namespace

QString CallHistory::defaultCacheFile()
{
    return cacheFolder() + QStringLiteral("/calls.v1.json");
}

CallHistory::CallHistory(SessionScope& scope, QString cacheFile, QObject* parent)
    : QObject(parent), m_scope(scope), m_cacheFile(std::move(cacheFile))
{
    [[maybe_unused]] auto read = readCache();
}

CallHistory::~CallHistory() = default;

QCoro::Task<> CallHistory::readCache()
{
    QPointer<CallHistory> self(this);
    const quint64 changes = m_rowsChanges;
    // A file edited by hand may be of any size: read and decoded away from the window, within
    // a bound.
    // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
    QFuture<std::optional<QList<Row>>> reading = QtConcurrent::run(&cachedRows, m_cacheFile);
    std::optional<QList<Row>> rows = co_await reading;
    if (!self)
        co_return;
    if (rows && changes == m_rowsChanges) {
        setRows(*rows);
        setHasLoaded(true);
    }
    m_cacheRead = true;
    emit cacheReadFinished();
}

void CallHistory::writeCache() const
{
    // The user's calls: readable by the user alone. Flushed to the disk away from the window,
    // which a slow disk would otherwise hold up at every refresh.
    PrivateFiles::writeSoon(
        m_cacheFile, QJsonDocument(CallLogPage{m_rows}.toJson()).toJson(QJsonDocument::Compact));
}

QCoro::Task<> CallHistory::load(std::optional<QString> before)
{
    if (m_loading) {
        if (!before)
            m_refreshQueued = true;
        co_return;
    }
    QPointer<CallHistory> self(this);
    setLoading(true);
    m_fetchingNewest = !before;
    co_await fetch(std::move(before));
    while (self && m_refreshQueued) {
        m_refreshQueued = false;
        m_fetchingNewest = true;
        co_await fetch(std::nullopt);
    }
    if (self) {
        m_fetchingNewest = false;
        setLoading(false);
    }
}

QCoro::Task<> CallHistory::fetch(std::optional<QString> before)
{
    API* api = m_scope.api();
    const std::optional<QString> path = Endpoints::calls(before);
    if (!api || !path) {
        // A cursor that cannot be written has no page after it; asking without it would only
        // bring the newest page again.
        if (before && !path)
            setReachedEnd(true);
        co_return;
    }
    auto answer =
        co_await scopedAnswer(m_scope, this, api->get<CallLogPage>(*path, API::AnswerKind::List));
    if (answer.featureGone || answer.stale)
        co_return;
    if (answer.failure) {
        setLastError(answer.failureText());
        co_return;
    }
    CallLogPage* page = &*answer.value;

    bool reachedEnd = page->calls.size() < pageSize;
    if (!before) {
        setRows(page->calls);
        writeCache();
    } else if (!appendPage(page->calls)) {
        // A full page of rows already held (more rows of one start time than a page holds)
        // would be asked for again and again.
        reachedEnd = true;
    }
    setReachedEnd(reachedEnd);
    setLastError(std::nullopt);
    setHasLoaded(true);
}

QCoro::Task<> CallHistory::loadMore()
{
    if (m_reachedEnd || m_rows.isEmpty())
        co_return;
    co_await load(cursorAfter(m_rows.constLast().startAt));
}

void CallHistory::requestReload()
{
    // The newest page on its way (the set-up's, as the screen opens) is the one asked for.
    if (m_fetchingNewest)
        return;
    [[maybe_unused]] auto task = load();
}

void CallHistory::requestMore()
{
    [[maybe_unused]] auto task = loadMore();
}

void CallHistory::clear()
{
    setRows({});
    setHasLoaded(false);
    // A write still waiting is dropped: the calls never come back after a sign-out.
    PrivateFiles::remove(m_cacheFile);
}

void CallHistory::reset()
{
    m_refreshQueued = false;
    clear();
}

QList<CallHistoryItem> CallHistory::items(const QList<RecentsEntry>& local,
                                          const Identity& identity) const
{
    return CallHistoryItems::merge(m_rows, local, identity);
}

bool CallHistory::appendPage(const QList<Row>& rows)
{
    QSet<QString> held;
    for (const Row& row : std::as_const(m_rows))
        held.insert(row.callUuid);
    QList<Row> next = m_rows;
    for (const Row& row : rows)
        if (!held.contains(row.callUuid)) {
            held.insert(row.callUuid);
            next.append(row);
        }
    if (next.size() == m_rows.size())
        return false;
    m_rows = std::move(next);
    ++m_rowsChanges;
    emit rowsChanged();
    return true;
}

void CallHistory::setRows(const QList<Row>& rows)
{
    ++m_rowsChanges;
    assign(this, m_rows, rows, &CallHistory::rowsChanged);
}

void CallHistory::setLoading(bool loading)
{
    assign(this, m_loading, loading, &CallHistory::loadingChanged);
}

void CallHistory::setReachedEnd(bool reachedEnd)
{
    assign(this, m_reachedEnd, reachedEnd, &CallHistory::reachedEndChanged);
}

void CallHistory::setHasLoaded(bool hasLoaded)
{
    assign(this, m_hasLoaded, hasLoaded, &CallHistory::hasLoadedChanged);
}

void CallHistory::setLastError(const std::optional<QString>& error)
{
    assign(this, m_lastError, error, &CallHistory::lastErrorChanged);
}

} // namespace kq
