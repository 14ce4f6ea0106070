#include "session/CallHistory.h"
#include "SignedInScope.h"
#include "data/Recents.h"
#include "data/StoredFile.h"
#include "devpbx/DevPbx.h"
#include "fakes/AwaitTask.h"
#include "fakes/FileModes.h"
#include "fakes/StderrCapture.h"
#include "platform/PrivateFiles.h"
#include "session/CallHistoryModel.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace kq;
using namespace std::chrono_literals;
using devpbx::Fault;

namespace {

const QString me = QStringLiteral("u-anna");

// The user's calls of the company served, newest first, as the log pages them.
QStringList expectedIds(devpbx::DevPbx& pbx)
{
    QList<QJsonObject> calls;
    for (const QJsonValue& call : pbx.company().list(QStringLiteral("calls")))
        if (call[QStringLiteral("users")].toArray().contains(me))
            calls.append(call.toObject());
    std::stable_sort(calls.begin(), calls.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return QDateTime::fromString(a[QStringLiteral("startAt")].toString(), Qt::ISODateWithMs) >
               QDateTime::fromString(b[QStringLiteral("startAt")].toString(), Qt::ISODateWithMs);
    });
    QStringList ids;
    for (const QJsonObject& call : calls)
        ids << call[QStringLiteral("callUuid")].toString();
    return ids;
}

QStringList idsOf(const QList<CallLogRow>& rows)
{
    QStringList ids;
    for (const CallLogRow& row : rows)
        ids << row.callUuid;
    return ids;
}

// Edits the user's calls of the company, newest first.
void editMyCalls(devpbx::DevPbx& pbx, const std::function<void(QList<QJsonObject>&)>& edit)
{
    QJsonArray all = pbx.company().list(QStringLiteral("calls"));
    const QStringList order = expectedIds(pbx);
    QList<QJsonObject> mine(order.size());
    for (const QJsonValue& call : all)
        if (const qsizetype at = order.indexOf(call[QStringLiteral("callUuid")].toString());
            at >= 0)
            mine[at] = call.toObject();
    edit(mine);
    QJsonArray others;
    for (const QJsonValue& call : all)
        if (!call[QStringLiteral("users")].toArray().contains(me))
            others.append(call);
    for (const QJsonObject& call : mine)
        others.append(call);
    pbx.company().data().insert(QStringLiteral("calls"), others);
}

QJsonObject call(const QString& id, const QString& startAt)
{
    return {{"callUuid", id},         {"from", "300"},      {"to", "201"},
            {"direction", "inbound"}, {"startAt", startAt}, {"users", QJsonArray{me}}};
}

} // namespace

// The call log fetched page by page from the development dashboard, its cache file, and the
// list model the screens show.
class CallHistoryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SignedInScope> scope;
    std::unique_ptr<QTemporaryDir> dir;
    QString cacheFile;

    devpbx::DevPbx& pbx() { return scope->pbx(); }
    int callRequests() { return int(pbx().requests("GET", QStringLiteral("api/calls")).size()); }
    // A history whose cache file has been read.
    std::unique_ptr<CallHistory> history()
    {
        auto h = std::make_unique<CallHistory>(*scope, cacheFile);
        QSignalSpy read(h.get(), &CallHistory::cacheReadFinished);
        if (!h->cacheRead() && !read.wait(20000))
            return nullptr;
        return h;
    }
    QStringList cachedIds()
    {
        // The file is written on the private files' thread.
        PrivateFiles::finishWrites();
        QFile file(cacheFile);
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no file>")};
        return idsOf(JsonReader::readDocument<CallLogPage>(file.readAll()).calls);
    }
    // Waits for a load that was started and not awaited.
    bool settled(CallHistory& h)
    {
        return QTest::qWaitFor([&] { return !h.loading(); }, 20000);
    }

private slots:
    void init()
    {
        scope = std::make_unique<test::SignedInScope>();
        QVERIFY(scope->start());
        dir = std::make_unique<QTemporaryDir>();
        cacheFile = dir->filePath(QStringLiteral("cache/calls.v1.json"));
    }
    void cleanup()
    {
        scope.reset();
        dir.reset();
    }

    void pagesToTheEnd()
    {
        auto h = history();
        QVERIFY(!h->hasLoaded());
        QSignalSpy rowsChanged(h.get(), &CallHistory::rowsChanged);
        const QStringList all = expectedIds(pbx());
        QCOMPARE(all.size(), 120);

        QVERIFY(test::await(h->load()).done);
        QCOMPARE(idsOf(h->rows()), all.mid(0, 50));
        QVERIFY(h->hasLoaded());
        QVERIFY(!h->reachedEnd());
        QCOMPARE(cachedIds(), all.mid(0, 50));
        // The user's calls are the user's alone.
        QVERIFY(fakes::othersLockedOut(cacheFile));
        QVERIFY(fakes::othersLockedOut(QFileInfo(cacheFile).path()));

        QVERIFY(test::await(h->loadMore()).done);
        // Each further page starts with the last row held again (see cursorOfTheNextPage).
        QCOMPARE(idsOf(h->rows()), all.mid(0, 99));
        QVERIFY(!h->reachedEnd());
        QVERIFY(test::await(h->loadMore()).done);
        QCOMPARE(idsOf(h->rows()), all);
        QVERIFY(h->reachedEnd());
        QCOMPARE(cachedIds(), all.mid(0, 50));
        QCOMPARE(rowsChanged.size(), 3);

        // The end reached: nothing more is asked.
        QVERIFY(test::await(h->loadMore()).done);
        QCOMPARE(callRequests(), 3);

        // The same first page again changes nothing the screens would redraw.
        QVERIFY(test::await(h->load()).done);
        QCOMPARE(idsOf(h->rows()), all.mid(0, 50));
        QCOMPARE(rowsChanged.size(), 4);
        QVERIFY(test::await(h->load()).done);
        QCOMPARE(rowsChanged.size(), 4);
        QVERIFY(!h->reachedEnd());
    }

    // What the views start and leave to run: nothing before the first page, one request for
    // every page however often the end of the list is reached while it loads.
    void viewRequestsPageOnce()
    {
        auto h = history();
        h->requestMore();
        QCOMPARE(callRequests(), 0);
        h->requestReload();
        QVERIFY(h->loading());
        QVERIFY(settled(*h));
        QCOMPARE(h->rows().size(), 50);
        h->requestMore();
        h->requestMore();
        QVERIFY(settled(*h));
        QCOMPARE(callRequests(), 2);
        QCOMPARE(h->rows().size(), 99);
        QVERIFY(h->lastErrorText().isEmpty());
    }

    // The page boundary falls inside a run of calls that started at the same second: asking
    // for the rows strictly before the last one's start would skip the rest of the run.
    void rowsSharingAStartTimeAcrossPages()
    {
        editMyCalls(pbx(), [](QList<QJsonObject>& mine) {
            const QString at = mine.at(47)[QStringLiteral("startAt")].toString();
            for (qsizetype i = 47; i < 53; ++i)
                mine[i].insert(QStringLiteral("startAt"), at);
        });
        const QStringList all = expectedIds(pbx());
        auto h = history();
        QVERIFY(test::await(h->load()).done);
        while (!h->reachedEnd() && callRequests() < 10)
            QVERIFY(test::await(h->loadMore()).done);
        const QStringList ids = idsOf(h->rows());
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()), QSet<QString>(all.begin(), all.end()));
        QCOMPARE(ids.size(), all.size());
    }

    // More calls of one start time than a page holds: the next page brings nothing new, and
    // paging stops instead of asking for it again and again.
    void pageOfEqualTimesEnds()
    {
        editMyCalls(pbx(), [](QList<QJsonObject>& mine) {
            mine.clear();
            for (int i = 0; i < 60; ++i)
                mine.append(call(QStringLiteral("same-%1").arg(i), "2024-05-03T10:00:00Z"));
        });
        auto h = history();
        QVERIFY(test::await(h->load()).done);
        QVERIFY(test::await(h->loadMore()).done);
        QVERIFY(h->reachedEnd());
        QCOMPARE(h->rows().size(), 50);
        QVERIFY(test::await(h->loadMore()).done);
        QCOMPARE(callRequests(), 2);
    }

    // The refresh after a call arrives while a further page is on its way: it runs after it.
    void refreshDuringLoadMoreIsQueued()
    {
        auto h = history();
        QVERIFY(test::await(h->load()).done);
        pbx().setFault("GET", QStringLiteral("api/calls"), Fault::delayed(300ms));
        auto more = test::start(h->loadMore());
        QVERIFY(h->loading());
        editMyCalls(pbx(), [](QList<QJsonObject>& mine) {
            mine.prepend(call("new-call", "2030-01-01T00:00:00Z"));
        });
        auto refresh = test::start(h->load());
        QVERIFY(refresh->done); // queued, not waited for
        // A further page asked meanwhile is dropped: the list asks again at its end.
        auto dropped = test::start(h->loadMore());
        QVERIFY(dropped->done);
        QVERIFY(settled(*h));
        QVERIFY(more->done);
        QCOMPARE(callRequests(), 3);
        QCOMPARE(h->rows().size(), 50);
        QCOMPARE(h->rows().first().callUuid, QStringLiteral("new-call"));
        QCOMPARE(cachedIds().first(), QStringLiteral("new-call"));
    }

    // A screen opened (or Ctrl+R) while a page is on its way: the newest page on its way is the
    // answer it waits for, nothing more is asked; a further page on its way is followed by the
    // newest.
    void reloadDuringLoad_data()
    {
        QTest::addColumn<bool>("newestOnItsWay");
        QTest::addColumn<int>("requests");
        QTest::newRow("newest page") << true << 2;
        QTest::newRow("further page") << false << 3;
    }
    void reloadDuringLoad()
    {
        QFETCH(bool, newestOnItsWay);
        QFETCH(int, requests);
        auto h = history();
        QVERIFY(test::await(h->load()).done);
        pbx().setFault("GET", QStringLiteral("api/calls"), Fault::delayed(200ms, 1));
        auto running = test::start(newestOnItsWay ? h->load() : h->loadMore());
        QVERIFY(h->loading());
        h->requestReload();
        h->requestReload();
        QVERIFY(settled(*h));
        QVERIFY(running->done);
        QCOMPARE(callRequests(), requests);
        QCOMPARE(h->rows().size(), 50);
        // Once it has come, a reload asks again.
        h->requestReload();
        QVERIFY(settled(*h));
        QCOMPARE(callRequests(), requests + 1);
    }

    // The cursor is the start of the last row held, a millisecond later (the server answers
    // rows strictly before it), written with letters and digits only.
    void cursorOfTheNextPage()
    {
        auto h = history();
        QVERIFY(test::await(h->load()).done);
        const QString last = h->rows().constLast().startAt;
        QVERIFY(test::await(h->loadMore()).done);
        const auto requests = pbx().requests("GET", QStringLiteral("api/calls"));
        const devpbx::HttpRequest& page = requests.constLast();
        const QDateTime after = QDateTime::fromString(last, Qt::ISODateWithMs).addMSecs(1);
        using Query = QList<QPair<QString, QString>>;
        QCOMPARE(page.query, (Query{{"mine", "1"},
                                    {"limit", "50"},
                                    {"before", after.toUTC().toString(Qt::ISODateWithMs)}}));
        QVERIFY(page.query.constLast().second.endsWith(u'Z'));
    }

    // A last row whose start cannot be written as a cursor (not valid text) has no page after
    // it: asking without the cursor would only bring the newest page again.
    void cursorThatCannotBeWritten()
    {
        QVERIFY(QDir().mkpath(QFileInfo(cacheFile).absolutePath()));
        QFile out(cacheFile);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(R"({"calls":[{"callUuid":"a","from":"1","to":"2","direction":"inbound",)"
                  R"("startAt":"\ud800"}]})");
        out.close();
        auto h = history();
        QCOMPARE(h->rows().size(), 1);
        QVERIFY(!h->rows().first().startAt.isValidUtf16());
        QVERIFY(test::await(h->loadMore()).done);
        QCOMPARE(callRequests(), 0);
        QVERIFY(h->reachedEnd());
        QCOMPARE(h->rows().size(), 1);
    }

    void failureKeepsTheRows()
    {
        auto h = history();
        QVERIFY(test::await(h->load()).done);
        pbx().setFault("GET", QStringLiteral("api/calls"), Fault::status(500, "down"));
        QVERIFY(test::await(h->load()).done);
        QCOMPARE(h->lastError(), std::optional<QString>(QStringLiteral(
                                     "The server could not answer. Please try again later.")));
        QCOMPARE(h->rows().size(), 50);
        QVERIFY(h->hasLoaded());
        QVERIFY(!h->loading());
        QVERIFY(test::await(h->load()).done);
        QCOMPARE(h->lastError(), std::nullopt);

        // Cleared: rows and file go; the error and end flags wait for the next answer.
        pbx().setFault("GET", QStringLiteral("api/calls"), Fault::status(502, "gone"));
        QVERIFY(test::await(h->load()).done);
        h->clear();
        QVERIFY(h->rows().isEmpty());
        QVERIFY(!h->hasLoaded());
        PrivateFiles::finishWrites();
        QVERIFY(!QFile::exists(cacheFile));
        QCOMPARE(h->lastErrorText(),
                 QStringLiteral("The server could not answer. Please try again later."));
    }

    // A page asked for by the previous user arrives after sign-out: it is neither shown nor
    // written to the cache file.
    void lateAnswerAfterSignOutIsDropped()
    {
        auto h = history();
        pbx().setFault("GET", QStringLiteral("api/calls"), Fault::delayed(300ms));
        auto load = test::start(h->load());
        QVERIFY(h->loading());
        scope->signOut();
        h->reset();
        QVERIFY(settled(*h));
        QVERIFY(load->done);
        QVERIFY(h->rows().isEmpty());
        QVERIFY(!h->hasLoaded());
        PrivateFiles::finishWrites();
        QVERIFY(!QFile::exists(cacheFile));
        QCOMPARE(h->lastError(), std::nullopt);
    }

    void cacheReadAtStart_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<bool>("hasLoaded");
        QTest::addColumn<QStringList>("ids");

        QTest::newRow("no file") << QByteArray() << false << QStringList{};
        QTest::newRow("empty list") << QByteArray(R"({"calls":[]})") << true << QStringList{};
        QTest::newRow("two rows")
            << QByteArray(R"({"calls":[{"callUuid":"a","from":"1","to":"2","direction":"inbound",)"
                          R"("startAt":"2024-05-03T10:00:00Z"},{"callUuid":"b","from":"1",)"
                          R"("to":"2","direction":"x","startAt":"t","mine":null}]})")
            << true << QStringList{"a", "b"};
        QTest::newRow("not a page") << QByteArray(R"({"rows":[]})") << false << QStringList{};
        QTest::newRow("not JSON") << QByteArray("calls") << false << QStringList{};
        // Edited by hand: never read whole at start.
        QTest::newRow("too large")
            << QByteArray(R"({"calls":[],"x":")") + QByteArray(CallHistory::largestCacheFile, 'x') +
                   QByteArray(R"("})")
            << false << QStringList{};
    }
    void cacheReadAtStart()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, hasLoaded);
        QFETCH(QStringList, ids);
        if (!file.isNull()) {
            QVERIFY(QDir().mkpath(QFileInfo(cacheFile).absolutePath()));
            QFile out(cacheFile);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        fakes::StderrCapture stderrCapture;
        auto h = history();
        QVERIFY(h);
        QCOMPARE(h->hasLoaded(), hasLoaded);
        QCOMPARE(idsOf(h->rows()), ids);
        QCOMPARE(callRequests(), 0);
        // What could not be taken is set aside with a line in the log, not lost at the next
        // answer.
        const bool unreadable = !file.isNull() && !hasLoaded;
        QCOMPARE(QFile::exists(StoredFile::asidePath(cacheFile)), unreadable);
        QCOMPARE(stderrCapture.read().contains("the call log's copy set aside"), unreadable);
        if (unreadable) {
            QFile aside(StoredFile::asidePath(cacheFile));
            QVERIFY(aside.open(QIODevice::ReadOnly));
            QCOMPARE(aside.readAll(), file);
        }
    }

    // An answer that comes before the copy has been read wins over it.
    void answerBeforeTheCopy()
    {
        QVERIFY(QDir().mkpath(QFileInfo(cacheFile).absolutePath()));
        QFile out(cacheFile);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(R"({"calls":[{"callUuid":"old","from":"1","to":"2","direction":"inbound",)"
                  R"("startAt":"2024-05-03T10:00:00Z"}]})");
        out.close();
        auto h = std::make_unique<CallHistory>(*scope, cacheFile);
        QVERIFY(test::await(h->load()).done);
        QTRY_VERIFY_WITH_TIMEOUT(h->cacheRead(), 20000);
        QCOMPARE(h->rows().size(), 50);
        QVERIFY(!idsOf(h->rows()).contains(QStringLiteral("old")));
    }

    // What one run received is there at the next start, before any request.
    void firstPageKeptForTheNextStart()
    {
        QStringList shown;
        {
            auto h = history();
            QVERIFY(test::await(h->load()).done);
            QVERIFY(test::await(h->loadMore()).done);
            shown = idsOf(h->rows()).mid(0, 50);
        }
        auto next = history();
        QVERIFY(next->hasLoaded());
        QCOMPARE(idsOf(next->rows()), shown);
    }

    // The merged list as a model: it follows pages, refreshes, local calls and the identity.
    void model()
    {
        Recents recents;
        recents.setEntries({});
        auto h = history();
        CallHistoryModel model(*h, recents);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        recents.add(QUuid::createUuid(), QStringLiteral("555"), std::nullopt, false);
        QCOMPARE(model.rowCount(), 1); // all local calls while the log is empty

        QVERIFY(test::await(h->load()).done);
        QCOMPARE(model.rowCount(), 51); // the local call is still running
        QVERIFY(test::await(h->loadMore()).done);
        QCOMPARE(model.rowCount(), 100);
        const QString firstId = model.index(0).data(CallHistoryModel::IdRole).toString();
        QCOMPARE(model.index(0).data(CallHistoryModel::InProgressRole).toBool(), true);

        recents.finish(recents.entries().first().id);
        QCOMPARE(model.rowCount(), 99); // finished: the server's log stands for it
        QVERIFY(firstId != model.index(0).data(CallHistoryModel::IdRole).toString());

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Calls from 210 were received; with 210 as the user's own name they were placed.
        const auto from210 = [&] {
            int incoming = 0;
            for (int i = 0; i < model.rowCount(); ++i)
                incoming += model.index(i).data(CallHistoryModel::IncomingRole).toBool() &&
                            model.index(i).data(CallHistoryModel::RemoteRole) == "210";
            return incoming;
        };
        QVERIFY(from210() > 0);
        model.setIdentity(CallHistoryIdentity{std::nullopt, {QStringLiteral("210")}, std::nullopt});
        QCOMPARE(from210(), 0);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(reset.size(), 0);

        QVERIFY(test::await(h->load()).done);
        QCOMPARE(model.rowCount(), 50);
        h->clear();
        QCOMPARE(model.rowCount(), 1); // the finished local call is listed again
    }
};

QTEST_GUILESS_MAIN(CallHistoryTest)
#include "CallHistoryTest.moc"
