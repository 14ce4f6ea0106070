/*
 * Exercises SearchProvider end to end over the session bus through both search interfaces, the
 * GNOME Shell search provider and the KRunner runner, calling them from a second Qt connection or
 * from the gdbus tool. initTestCase registers the provider and opens the client connection before
 * any call is made. init writes one fixed directory before every test and data row, and found
 * reduces either client's reply to a plain list of ids. The activation tests record the ids sent
 * through the intent's dial signal and read what the app wrote to stderr.
 */
#include "app/SearchProvider.h"
#include "data/CallContactIntent.h"
#include "data/DirectoryCache.h"
#include "fakes/StderrCapture.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace kq;

namespace {

const QString shell = QStringLiteral("org.gnome.Shell.SearchProvider2");
const QString runner = QStringLiteral("org.kde.krunner1");
// Who calls the provider: a Qt connection of this process, or the gdbus command line tool.
const QString qtClient = QStringLiteral("qt");
const QString gdbusClient = QStringLiteral("gdbus");

// A text as a GVariant text literal, as gdbus reads its arguments.
QString literal(const QString& text)
{
    // Backslashes are escaped before quotes so the backslash added in front of a quote is not
    // doubled: O'Brien becomes 'O\'Brien', and a\b becomes 'a\\b'.
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// The texts that gdbus printed as quoted strings where `pattern` (with one capture) matches.
QStringList printedTexts(const QString& output, const QString& pattern)
{
    // Only the escaped quote is undone; any other backslash sequence stays as gdbus printed it.
    QStringList texts;
    for (const QRegularExpressionMatch& match : QRegularExpression(pattern).globalMatch(output))
        texts.append(match.captured(1).replace(QStringLiteral("\\'"), QStringLiteral("'")));
    return texts;
}

// Id and name are the same text; a nullopt extension gives an entry with no number, like "Anna
// Nophone", which no expected result list contains.
Directory::Entry entry(const QString& name, std::optional<QString> extension)
{
    Directory::Entry e;
    e.id = name;
    e.name = name;
    e.extension_ = std::move(extension);
    return e;
}

} // namespace

// The provider serves on the test's session bus; the calls come over a second connection or from
// the gdbus tool, so every argument and result goes through the bus's marshalling, and gdbus
// sees the interfaces as the desktop does, through their introspection data.
class SearchProviderTest : public QObject {
    Q_OBJECT

    SearchProvider provider;
    // Starts as an unconnected, unnamed connection and is replaced in initTestCase.
    QDBusConnection client{QString()};
    // Filled by the dial signal and cleared in init, so each row sees only its own activations.
    QStringList dialled;

    QDBusMessage callRemote(const QString& interface, const QString& method,
                            const QVariantList& args)
    {
        // Addressed to the provider's service and path, but sent over `client`, so the call
        // crosses the bus instead of staying inside one connection.
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(SearchProvider::serviceName),
            QString::fromLatin1(SearchProvider::objectPath), interface, method);
        message.setArguments(args);
        QDBusPendingCall pending = client.asyncCall(message);
        // The call is asynchronous and the wait keeps the event loop running, because the provider
        // answering lives in this same process. After 10 s the result is a default QDBusMessage,
        // which fails every caller's reply-type check.
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
            return {};
        return pending.reply();
    }

    // What `gdbus call` prints for one method call; nothing when it fails. The event loop runs
    // while gdbus does: the provider answers from this process.
    std::optional<QString> gdbus(const QString& interface, const QString& method,
                                 const QStringList& args)
    {
        QProcess process;
        process.start(QStringLiteral("gdbus"),
                      QStringList{"call", "--session", "--dest", SearchProvider::serviceName,
                                  "--object-path", SearchProvider::objectPath, "--method",
                                  interface + '.' + method} +
                          args);
        // On timeout gdbus is killed; waitForFinished then reaps it, and the crash sets an error,
        // so the caller gets nothing.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000))
            process.kill();
        process.waitForFinished();
        // UnknownError is QProcess's "no error" value, so both a failed start and a nonzero exit
        // count as failure.
        if (process.error() != QProcess::UnknownError || process.exitCode() != 0) {
            qWarning() << "gdbus failed:" << process.errorString()
                       << process.readAllStandardError();
            return std::nullopt;
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Result ids as either search interface reports them for one query; nothing when the call
    // fails.
    std::optional<QStringList> found(const QString& client, const QString& interface,
                                     const QString& query)
    {
        if (client == gdbusClient) {
            // Captures the inside of one single-quoted text, stepping over backslash escapes so an
            // escaped quote does not end it.
            const QString quoted = QStringLiteral(R"('((?:[^'\\]|\\.)*)')");
            const std::optional<QString> printed =
                interface == shell ? gdbus(shell, QStringLiteral("GetInitialResultSet"),
                                           {'[' + literal(query) + ']'})
                                   : gdbus(runner, QStringLiteral("Match"), {literal(query)});
            if (!printed)
                return std::nullopt;
            // A runner match is a tuple whose first member is its id.
            return printedTexts(*printed,
                                interface == shell ? quoted : QStringLiteral(R"(\()") + quoted);
        }
        const QDBusMessage reply =
            interface == shell
                ? callRemote(shell, QStringLiteral("GetInitialResultSet"), {QStringList{query}})
                : callRemote(runner, QStringLiteral("Match"), {query});
        // Error replies and timeouts both land here.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
        if (interface == shell)
            return reply.arguments().value(0).toStringList();
        // Runner matches arrive as an array of structs and are read through QDBusArgument; only
        // their ids are kept.
        QList<RunnerMatch> matches;
        reply.arguments().value(0).value<QDBusArgument>() >> matches;
        QStringList ids;
        for (const RunnerMatch& match : matches)
            ids.append(match.id);
        return ids;
    }

private slots:
    void initTestCase()
    {
        // Registration comes first so that every later call has a destination.
        QVERIFY(provider.registerOn(QDBusConnection::sessionBus()));
        // A separately named bus connection, so calls from it travel through the bus daemon like a
        // desktop client's would.
        client = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                               QStringLiteral("search-client"));
        QVERIFY(client.isConnected());
        connect(&provider.intent(), &CallContactIntent::dial, this,
                [this](const QString& id) { dialled.append(id); });
    }

    void init()
    {
        Directory directory;
        // Listed flows first to show the order comes from the kind, not the call order.
        directory.flows = {entry("Anna line", "600")};
        // Sales shares extension 201 with Änna Lindqvist, yet the "extension" row expects 201 only
        // once.
        directory.groups = {entry("Annas team", "300"), entry("Sales", "201")};
        directory.users = {entry(QStringLiteral("Änna Lindqvist"), "201"), entry("Ben", "202"),
                           entry("Anna Nophone", std::nullopt)};
        // Saved before each row, so every search and activation starts from this same directory.
        DirectoryCache::save(directory);
        dialled.clear();
    }

    void search_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        // 4 client and interface pairs times 6 queries give 24 rows, each tagged like "gdbus
        // org.krunner1: nobody".
        for (const auto& [client, in] :
             {std::pair{qtClient, shell}, std::pair{qtClient, runner},
              std::pair{gdbusClient, shell}, std::pair{gdbusClient, runner}}) {
            const QByteArray tag = client.toLatin1() + " " + in.toLatin1() + ": ";
            QTest::newRow(tag + "extension") << client << in << "201" << QStringList{"201"};
            // "anna" finds "Änna", so matching ignores accents as well as case; the expected order
            // is user 201, group 300, flow 600.
            QTest::newRow(tag + "accent and case")
                << client << in << "anna" << QStringList{"201", "300", "600"};
            QTest::newRow(tag + "upper case")
                << client << in << "ANNA" << QStringList{"201", "300", "600"};
            QTest::newRow(tag + "part of a name") << client << in << "lindq" << QStringList{"201"};
            // "20" is a prefix of both 201 and 202 yet matches nothing, so an extension has to
            // match in full.
            QTest::newRow(tag + "part of an extension") << client << in << "20" << QStringList{};
            QTest::newRow(tag + "nobody") << client << in << "Zoe" << QStringList{};
        }
    }

    void search()
    {
        QFETCH(QString, client);
        QFETCH(QString, interface);
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        const std::optional<QStringList> result = found(client, interface, query);
        QVERIFY(result);
        QCOMPARE(*result, ids);
    }

    // Both terms must match: "anna" alone gives three results, adding "line" leaves only flow 600.
    void shellNarrowsByEveryTerm()
    {
        QDBusMessage reply =
            callRemote(shell, QStringLiteral("GetInitialResultSet"), {QStringList{"anna", "line"}});
        QCOMPARE(reply.arguments().value(0).toStringList(), QStringList{"600"});
        // A subsearch filters only the earlier ids it is given: 600 also matches "ann" but is not
        // in the list, so it is not returned.
        reply = callRemote(shell, QStringLiteral("GetSubsearchResultSet"),
                           {QStringList{"201", "300"}, QStringList{"ann"}});
        QCOMPARE(reply.arguments().value(0).toStringList(), (QStringList{"201", "300"}));
    }

    void shellDescribesResults()
    {
        // The unknown 999 is skipped rather than described, and the metas come back in the order
        // the ids were asked for.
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
        // Relevance strictly falls from the user to the group to the flow, matching the order of
        // the search results.
        QVERIFY(matches[0].relevance > matches[1].relevance);
        QVERIFY(matches[1].relevance > matches[2].relevance);
    }

    void activation_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("line");
        // 2 clients times 2 interface and method pairs times 3 ids give 12 rows; an empty expected
        // line marks an id that must not dial.
        for (const QString& client : {qtClient, gdbusClient})
            for (const auto& [in, method] : {std::pair{shell, QStringLiteral("ActivateResult")},
                                             std::pair{runner, QStringLiteral("Run")}}) {
                const QByteArray tag = client.toLatin1() + " " + in.toLatin1() + ": ";
                QTest::newRow(tag + "colleague") << client << in << method << "201"
                                                 << QStringLiteral("call Änna Lindqvist (201)");
                QTest::newRow(tag + "flow") << client << in << method << "600"
                                            << "call Anna line (600)";
                QTest::newRow(tag + "unknown") << client << in << method << "999" << QString();
            }
    }

    void activation()
    {
        QFETCH(QString, client);
        QFETCH(QString, interface);
        QFETCH(QString, method);
        QFETCH(QString, id);
        QFETCH(QString, line);
        // Captures stderr from here on; stderrText adds each new read to `written`, so every check
        // sees everything written since the capture began.
        kq::fakes::StderrCapture capture;
        QByteArray written;
        const auto stderrText = [&] { return QString::fromUtf8(written += capture.read()); };
        if (client == gdbusClient) {
            // ActivateResult takes the id, the search terms and a timestamp; Run takes the id and
            // an empty action id.
            const QStringList args = interface == shell ? QStringList{literal(id), "['anna']", "0"}
                                                        : QStringList{literal(id), "''"};
            // An empty reply prints as "()"; "failed" stands in for a gdbus failure so the
            // comparison fails.
            QCOMPARE(gdbus(interface, method, args).value_or("failed").trimmed(),
                     QStringLiteral("()"));
        } else {
            const QVariantList args = interface == shell ? QVariantList{id, QStringList{"anna"}, 0u}
                                                         : QVariantList{id, QString()};
            const QDBusMessage reply = callRemote(interface, method, args);
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        }
        // An unknown id must cause no dial and no "call " line, yet the method still answers with
        // a normal reply.
        if (line.isEmpty()) {
            QVERIFY(dialled.isEmpty());
            QVERIFY(!stderrText().contains("call "));
            return;
        }
        QCOMPARE(dialled, QStringList{id});
        // QTRY retries because the line can reach stderr only after the reply has come back.
        QTRY_VERIFY(stderrText().contains(line));
        QVERIFY(stderrText().contains("siri"));
    }
};

// The GUI-less main provides the core application whose event loop the bus calls and the gdbus
// waits rely on.
QTEST_GUILESS_MAIN(SearchProviderTest)
#include "SearchProviderTest.moc"
