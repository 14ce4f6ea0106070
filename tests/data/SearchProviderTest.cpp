/*
 * Drives the search provider through both of its D-Bus search interfaces, the shell-style one and
 * the runner-style one, against a small directory that init() saves to the cache before every
 * case. Each call goes out on a separate named bus connection and is waited for while the event
 * loop runs, so the provider in this same process can answer. The cases check which ids a query
 * finds and in what order, how results are described, and that activating a result passes its id
 * to the static handler and writes a call line to stderr.
 */
#include "data/SearchProvider.h"
#include "data/DirectoryCache.h"
#include "data/StderrCapture.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QTest>

using namespace kq;

namespace {

// The interface names double as data-row values and as the prefix of each row's tag.
const QString shell = QStringLiteral("org.gnome.Shell.SearchProvider2");
const QString runner = QStringLiteral("org.kde.krunner1");

// Builds an entry whose id and name are both the given name; the entry given no extension, "Anna
// Nophone", appears in no expected result below.
Directory::Entry entry(const QString& name, std::optional<QString> extension)
{
    Directory::Entry e;
    e.id = name;
    e.name = name;
    e.extension_ = std::move(extension);
    return e;
}

} // namespace

// The provider serves on the test's session bus; the calls come over a second connection,
// so every argument and result goes through the bus's marshalling.
class SearchProviderTest : public QObject {
    Q_OBJECT

    SearchProvider provider;
    // Replaced by the named client connection in initTestCase before any call is made.
    QDBusConnection client{QString()};
    // Ids the handler received, cleared in init() so each case sees only its own activations.
    QStringList dialled;

    QDBusMessage callRemote(const QString& interface, const QString& method,
                            const QVariantList& args)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(SearchProvider::serviceName),
            QString::fromLatin1(SearchProvider::objectPath), interface, method);
        message.setArguments(args);
        QDBusPendingCall pending = client.asyncCall(message);
        // On timeout an empty message is returned; its argument list is empty, so callers read an
        // empty id list and their comparisons fail instead of hanging.
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
            return {};
        return pending.reply();
    }

    // Result ids as either search interface reports them for one query.
    QStringList found(const QString& interface, const QString& query)
    {
        if (interface == shell) {
            const QDBusMessage reply =
                callRemote(shell, QStringLiteral("GetInitialResultSet"), {QStringList{query}});
            return reply.arguments().value(0).toStringList();
        }
        const QDBusMessage reply = callRemote(runner, QStringLiteral("Match"), {query});
        QList<RunnerMatch> matches;
        // Runner replies are an array of structures, so the first argument arrives as a
        // QDBusArgument and is streamed into RunnerMatch values.
        reply.arguments().value(0).value<QDBusArgument>() >> matches;
        QStringList ids;
        for (const RunnerMatch& match : matches)
            ids.append(match.id);
        return ids;
    }

private slots:
    void initTestCase()
    {
        // The provider is exported on the shared session connection, while 'client' is a second
        // connection, so requests really leave and re-enter the bus.
        QVERIFY(provider.registerOn(QDBusConnection::sessionBus()));
        client = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                               QStringLiteral("search-client"));
        QVERIFY(client.isConnected());
        // The handler is static and outlives this object, so cleanupTestCase resets it.
        SearchProvider::handler = [this](const QString& id) { dialled.append(id); };
    }

    void cleanupTestCase() { SearchProvider::handler = nullptr; }

    void init()
    {
        Directory directory;
        // Listed flows first to show the order comes from the kind, not the call order.
        directory.flows = {entry("Anna line", "600")};
        // "Sales" shares extension 201 with the colleague, yet the query "201" yields a single
        // "201", and its description below is the colleague's, so results are keyed by extension.
        directory.groups = {entry("Annas team", "300"), entry("Sales", "201")};
        directory.users = {entry(QStringLiteral("Änna Lindqvist"), "201"), entry("Ben", "202"),
                           entry("Anna Nophone", std::nullopt)};
        DirectoryCache::save(directory);
        dialled.clear();
    }

    void search_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        // Every row runs against both interfaces, tagged for example "org.kde.krunner1: nobody".
        for (const QString& in : {shell, runner}) {
            const QByteArray tag = in.toLatin1() + ": ";
            QTest::newRow(tag + "extension") << in << "201" << QStringList{"201"};
            // "anna" finds "Änna Lindqvist", so case and accent are ignored; the order is
            // colleague 201, group 300, flow 600, and the entry without an extension is left out.
            QTest::newRow(tag + "accent and case")
                << in << "anna" << QStringList{"201", "300", "600"};
            QTest::newRow(tag + "upper case") << in << "ANNA" << QStringList{"201", "300", "600"};
            QTest::newRow(tag + "part of a name") << in << "lindq" << QStringList{"201"};
            // "20" begins both 201 and 202 but finds nothing, so extensions match only whole,
            // while "lindq" above matches inside a name.
            QTest::newRow(tag + "part of an extension") << in << "20" << QStringList{};
            QTest::newRow(tag + "nobody") << in << "Zoe" << QStringList{};
        }
    }

    void search()
    {
        QFETCH(QString, interface);
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        QCOMPARE(found(interface, query), ids);
    }

    void shellNarrowsByEveryTerm()
    {
        // Every term must match: "anna" alone gives three ids, and adding "line" leaves only 600.
        QDBusMessage reply =
            callRemote(shell, QStringLiteral("GetInitialResultSet"), {QStringList{"anna", "line"}});
        QCOMPARE(reply.arguments().value(0).toStringList(), QStringList{"600"});
        // A subsearch filters only the previous ids passed in; 600 also matches "ann" but was not
        // among them, so it stays out.
        reply = callRemote(shell, QStringLiteral("GetSubsearchResultSet"),
                           {QStringList{"201", "300"}, QStringList{"ann"}});
        QCOMPARE(reply.arguments().value(0).toStringList(), (QStringList{"201", "300"}));
    }

    void shellDescribesResults()
    {
        const QDBusMessage reply =
            callRemote(shell, QStringLiteral("GetResultMetas"), {QStringList{"600", "999", "201"}});
        QList<QVariantMap> metas;
        reply.arguments().value(0).value<QDBusArgument>() >> metas;
        QCOMPARE(metas.size(), 2);
        QCOMPARE(metas[0].value("id").toString(), "600");
        QCOMPARE(metas[0].value("name").toString(), "Anna line");
        QCOMPARE(metas[0].value("description").toString(), QStringLiteral("Call flow · 600"));
        QCOMPARE(metas[1].value("name").toString(), QStringLiteral("Änna Lindqvist"));
        QCOMPARE(metas[1].value("description").toString(), QStringLiteral("Colleague · 201"));
    }

    void runnerDescribesMatches()
    {
        const QDBusMessage reply = callRemote(runner, QStringLiteral("Match"), {"anna"});
        QList<RunnerMatch> matches;
        reply.arguments().value(0).value<QDBusArgument>() >> matches;
        QCOMPARE(matches.size(), 3);
        QCOMPARE(matches[0].text, QStringLiteral("Änna Lindqvist"));
        QCOMPARE(matches[0].properties.value("subtext").toString(),
                 QStringLiteral("Colleague · 201"));
        QCOMPARE(matches[1].properties.value("subtext").toString(), QStringLiteral("Group · 300"));
        // Relevance falls strictly in kind order, so colleague ranks above group and group above
        // flow.
        QVERIFY(matches[0].relevance > matches[1].relevance);
        QVERIFY(matches[1].relevance > matches[2].relevance);
    }

    void activation_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("line");
        for (const auto& [in, method] : {std::pair{shell, QStringLiteral("ActivateResult")},
                                         std::pair{runner, QStringLiteral("Run")}}) {
            const QByteArray tag = in.toLatin1() + ": ";
            QTest::newRow(tag + "colleague")
                << in << method << "201" << QStringLiteral("call Änna Lindqvist (201)");
            QTest::newRow(tag + "flow") << in << method << "600"
                                        << "call Anna line (600)";
            // An unknown id dials nothing and logs no call line, yet still gets a normal reply
            // rather than a D-Bus error.
            QTest::newRow(tag + "unknown") << in << method << "999" << QString();
        }
    }

    void activation()
    {
        QFETCH(QString, interface);
        QFETCH(QString, method);
        QFETCH(QString, id);
        QFETCH(QString, line);
        StderrCapture capture;
        QByteArray written;
        // read() drains the pipe, so each call appends the new text to 'written' and returns
        // everything seen so far; a later check still sees what an earlier one consumed.
        const auto stderrText = [&] { return QString::fromUtf8(written += capture.read()); };
        // ActivateResult takes the id, the search terms and a uint timestamp; Run takes the id and
        // an action id, left empty here.
        const QVariantList args = interface == shell ? QVariantList{id, QStringList{"anna"}, 0u}
                                                     : QVariantList{id, QString()};
        const QDBusMessage reply = callRemote(interface, method, args);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        if (line.isEmpty()) {
            QVERIFY(dialled.isEmpty());
            QVERIFY(!stderrText().contains("call "));
            return;
        }
        QCOMPARE(dialled, QStringList{id});
        // QTRY_VERIFY polls because the line may reach stderr after the reply has arrived.
        QTRY_VERIFY(stderrText().contains(line));
        QVERIFY(stderrText().contains("siri"));
    }
};

QTEST_GUILESS_MAIN(SearchProviderTest)
#include "SearchProviderTest.moc"
