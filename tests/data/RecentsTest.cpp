/*
 * Tests Recents, the local call list kept as compact JSON in a private file. add() puts entries
 * newest first up to maxEntries, and markConnected() and finish() update an entry by id. Each
 * change is written through PrivateFiles and announced with entriesChanged. make() first waits for
 * pending writes, so a second make() acts as a restart that loads the file. The clock is injected,
 * so durations and stored dates come out exact. Loading repairs entries left in progress, skips
 * bad ones, moves a list out of the settings and sets aside files it cannot use.
 */
#include "data/Recents.h"
#include "data/Settings.h"
#include "data/StoredFile.h"
#include "fakes/FileModes.h"
#include "fakes/StderrCapture.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace kq;

namespace {

// Fixed clock start in UTC; init() resets m_now to it before every test.
const QDateTime start(QDate(2026, 3, 2), QTime(9, 30), QTimeZone::utc());

// n is zero-padded to 12 decimal digits in the last group, so uuid(7) ends in 000000000007.
QUuid uuid(int n)
{
    return QUuid(QStringLiteral("6F1C2A3B-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

} // namespace

class RecentsTest : public QObject {
    Q_OBJECT

private:
    // One temporary directory for the whole run; init() gives each test its own names inside it.
    QTemporaryDir m_dir;
    int m_run = 0;
    // The time the injected clock returns. Tests move it forward between calls.
    QDateTime m_now;

    QString m_file;

    // A new start: what the last one asked to write is on the disk.
    std::unique_ptr<Recents> make()
    {
        PrivateFiles::finishWrites();
        auto recents = std::make_unique<Recents>(m_file);
        recents->setClock([this] { return m_now; });
        return recents;
    }
    // Reads the file once pending writes are done. A file that cannot be opened gives empty bytes.
    QByteArray stored()
    {
        PrivateFiles::finishWrites();
        QFile file(m_file);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Writes raw bytes as the file's content after pending writes, so a queued save cannot land on
    // top of them.
    void store(const QByteArray& bytes)
    {
        PrivateFiles::finishWrites();
        QVERIFY(PrivateFiles::write(m_file, bytes));
    }

private slots:
    // The run counter gives each test its own settings file and data path, so nothing carries over
    // through the shared directory.
    void init()
    {
        ++m_run;
        Settings::setFilePath(m_dir.filePath(QStringLiteral("kq-%1.ini").arg(m_run)));
        m_file = m_dir.filePath(QStringLiteral("data-%1/palvox-kq/recents.v1.json").arg(m_run));
        m_now = start;
    }
    void cleanupTestCase() { Settings::setFilePath({}); }

    void addKeepsNewestFirstAndDropsTheOldest()
    {
        auto recents = make();
        // Fills the list to maxEntries starting with uuid(0), so uuid(0) ends up the oldest.
        for (int i = 0; i < Recents::maxEntries; ++i)
            recents->add(uuid(i), QStringLiteral("20%1").arg(i), std::nullopt, false);
        QSignalSpy changed(recents.get(), &Recents::entriesChanged);
        recents->add(uuid(500), QStringLiteral("+41 44 000"), QStringLiteral("Ann"), true);

        // One add that also drops the oldest entry still signals only once.
        QCOMPARE(changed.count(), 1);
        const auto entries = recents->entries();
        QCOMPARE(entries.size(), Recents::maxEntries);
        QCOMPARE(entries.first().id, uuid(500));
        QCOMPARE(entries.last().id, uuid(1)); // uuid(0), the oldest, fell off
        // The same calls in the same order after a restart.
        const auto reloaded = make()->entries();
        QCOMPARE(reloaded.size(), entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i)
            QCOMPARE(reloaded[i].id, entries[i].id);
    }

    void addWithAKnownIdStartsItAfreshAtTheTop()
    {
        auto recents = make();
        recents->add(uuid(1), QStringLiteral("201"), std::nullopt, false);
        recents->markConnected(uuid(1), start);
        recents->finish(uuid(1), QStringLiteral("Busy"));
        recents->add(uuid(2), QStringLiteral("202"), std::nullopt, true);

        // Adding an id already present replaces that entry. The list stays at two, the entry moves
        // to the top, and the connect time, duration and failure from its earlier call are
        // cleared.
        recents->add(uuid(1), QStringLiteral("203"), QStringLiteral("Bo"), true);
        const auto entries = recents->entries();
        QCOMPARE(entries.size(), 2);
        const Recents::Entry& top = entries.first();
        QCOMPARE(top.id, uuid(1));
        QCOMPARE(top.remote, QStringLiteral("203"));
        QCOMPARE(top.name, QStringLiteral("Bo"));
        QVERIFY(top.incoming);
        QVERIFY(!top.answered);
        QCOMPARE(top.inProgress, true);
        QVERIFY(!top.connectedAt && !top.duration && !top.failure && !top.interrupted);
    }

    // Worked times: add at start, connect at start + 1 s when connected, and the clock moves to
    // start + 13.5 s before the first finish, giving 12.5 s. A second finish comes 3 s later,
    // giving 15.5 s, still measured from the one connect. With no connect there is no duration.
    void finish_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("failures"); // one finish per item; "-" for none
        QTest::addColumn<std::optional<double>>("duration");
        QTest::addColumn<std::optional<QString>>("failure");
        QTest::newRow("never connected")
            << false << QStringList{"No answer"} << std::optional<double>()
            << std::optional<QString>("No answer");
        QTest::newRow("connected 12.5 s earlier")
            << true << QStringList{"-"} << std::optional<double>(12.5) << std::optional<QString>();
        QTest::newRow("twice: second failure wins, duration from the same connect")
            << true << QStringList{"First", "Second"} << std::optional<double>(12.5 + 3)
            << std::optional<QString>("Second");
        QTest::newRow("twice: no failure clears the earlier one")
            << false << QStringList{"First", "-"} << std::optional<double>()
            << std::optional<QString>();
    }
    void finish()
    {
        QFETCH(bool, connected);
        QFETCH(QStringList, failures);
        using Seconds = std::optional<double>;
        using Text = std::optional<QString>;
        QFETCH(Seconds, duration);
        QFETCH(Text, failure);
        auto recents = make();
        recents->add(uuid(1), QStringLiteral("201"), std::nullopt, false);
        if (connected)
            recents->markConnected(uuid(1), m_now.addMSecs(1000));
        m_now = m_now.addMSecs(13500);
        for (const QString& f : failures) {
            recents->finish(uuid(1),
                            f == QLatin1String("-") ? std::nullopt : std::optional<QString>(f));
            m_now = m_now.addSecs(3);
        }
        const Recents::Entry e = recents->entries().first();
        QCOMPARE(e.duration, duration);
        QCOMPARE(e.failure, failure);
        // What a view reads: the flag and the value, never a stand-in.
        const QMetaObject& meta = Recents::Entry::staticMetaObject;
        auto field = [&](const char* name) {
            return meta.property(meta.indexOfProperty(name)).readOnGadget(&e);
        };
        QCOMPARE(field("hasDuration").toBool(), duration.has_value());
        QCOMPARE(field("duration").toDouble(), duration.value_or(0.0));
        QCOMPARE(field("hasFailure").toBool(), failure.has_value());
        QCOMPARE(field("failure").toString(), failure.value_or(QString()));
        QCOMPARE(e.answered, connected);
        QVERIFY(!e.inProgress);
        // Equal after a restart, so the finished entry is stored whole.
        QCOMPARE(make()->entries().first(), e);
    }

    void unknownIdChangesAndWritesNothing_data()
    {
        QTest::addColumn<bool>("connect");
        QTest::newRow("markConnected") << true;
        QTest::newRow("finish") << false;
    }
    void unknownIdChangesAndWritesNothing()
    {
        QFETCH(bool, connect);
        auto recents = make();
        recents->add(uuid(1), QStringLiteral("201"), std::nullopt, false);
        const auto before = recents->entries();
        // Overwrites the file, so any save caused by the calls below would show as changed
        // content.
        store("sentinel"); // any write would replace it
        QSignalSpy changed(recents.get(), &Recents::entriesChanged);
        if (connect)
            recents->markConnected(uuid(9), m_now);
        else
            recents->finish(uuid(9), QStringLiteral("x"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(recents->entries(), before);
        QCOMPARE(stored(), QByteArray("sentinel"));
    }

    void setEntriesNotifiesOnlyOnChange()
    {
        auto recents = make();
        recents->add(uuid(1), QStringLiteral("201"), std::nullopt, false);
        QSignalSpy changed(recents.get(), &Recents::entriesChanged);
        // An equal list emits nothing; the empty list differs and emits once.
        recents->setEntries(recents->entries());
        QCOMPARE(changed.count(), 0);
        recents->setEntries({});
        QCOMPARE(changed.count(), 1);
    }

    void storedForm()
    {
        // One minute and 500 ms past midnight UTC. The stored date reads 60.5, so it counts
        // seconds, with fractions, from that midnight.
        m_now = QDateTime(QDate(2001, 1, 1), QTime(0, 1, 0, 500), QTimeZone::utc());
        auto recents = make();
        recents->add(uuid(7), QStringLiteral("201"), std::nullopt, true);
        const QByteArray json = stored();
        // No space or newline anywhere means compact JSON.
        QVERIFY2(!json.contains(' ') && !json.contains('\n'), json); // compact
        const QJsonObject o = QJsonDocument::fromJson(json).array().first().toObject();
        QCOMPARE(o.value(QStringLiteral("id")).toString(),
                 QStringLiteral("6F1C2A3B-0000-4000-8000-000000000007"));
        QCOMPARE(o.value(QStringLiteral("date")).toDouble(), 60.5);
        QCOMPARE(o.value(QStringLiteral("inProgress")), QJsonValue(true));
        QCOMPARE(o.value(QStringLiteral("answered")), QJsonValue(false));
        // Fields with no value, including interrupted, are left out, and nothing is written as
        // null.
        const QStringList absent{"name", "duration", "connectedAt", "interrupted", "failure"};
        for (const QString& key : absent)
            QVERIFY2(!o.contains(key), qPrintable(key));
        QVERIFY(!json.contains("null"));
    }

    // What a launch makes of the stored document.
    void load_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("remotes"); // of the loaded entries, in order
        QTest::addColumn<bool>("interrupted");    // of the first loaded entry
        QTest::addColumn<bool>("rewritten");      // stored at once
        // A valid entry with a lower-case id, a null name and an unknown key; it must still load.
        const QByteArray ok = R"({"id":"6f1c2a3b-0000-4000-8000-000000000001","remote":"201",)"
                              R"("incoming":false,"date":794136600.25,"answered":true,)"
                              R"("connectedAt":794136601,"duration":30,"name":null,"x":[1]})";
        QTest::newRow("in progress is repaired")
            << QByteArray(R"([{"id":"6F1C2A3B-0000-4000-8000-000000000001","remote":"201",)"
                          R"("incoming":true,"date":1.5,"answered":false,"inProgress":true}])")
            << QStringList{"201"} << true << true;
        QTest::newRow("not in progress is untouched")
            << QByteArray(R"([ {"id":"6F1C2A3B-0000-4000-8000-000000000001","remote":"201",)"
                          R"( "incoming":true,"date":1.5,"answered":false,"inProgress":false} ])")
            << QStringList{"201"} << false << false;
        QTest::newRow("lower-case id, null optional, unknown key")
            << "[" + ok + "]" << QStringList{"201"} << false << false;
        // Entries with a bad id, missing fields, a non-object, a string for incoming or a date of
        // 1e300 are dropped. The two copies of ok share an id and both load, giving 201 twice.
        QTest::newRow("bad entries are skipped")
            << "[" + ok + R"(,{"id":"nope","remote":"202","incoming":false,"date":1,)" +
                   R"("answered":false},{"remote":"203"},7,)" +
                   R"({"id":"6F1C2A3B-0000-4000-8000-000000000004","remote":"204",)" +
                   R"("incoming":"yes","date":1,"answered":false},)" +
                   R"({"id":"6F1C2A3B-0000-4000-8000-000000000005","remote":"205",)" +
                   R"("incoming":false,"date":1e300,"answered":false},)" + ok + "]"
            << QStringList{"201", "201"} << false << false;
        // Neither this row nor the next is a list, so nothing loads and the file is set aside
        // unchanged.
        QTest::newRow("not JSON") << QByteArray("[{") << QStringList{} << false << false;
        QTest::newRow("an object") << "{\"a\":" + ok + "}" << QStringList{} << false << false;
    }
    void load()
    {
        QFETCH(QByteArray, document);
        QFETCH(QStringList, remotes);
        QFETCH(bool, interrupted);
        QFETCH(bool, rewritten);
        store(document);
        auto recents = make();
        QStringList loaded;
        for (const auto& e : recents->entries()) {
            loaded << e.remote;
            // No loaded entry may be left in progress.
            QVERIFY(!e.isInProgress());
        }
        QCOMPARE(loaded, remotes);
        if (!remotes.isEmpty()) {
            const Recents::Entry first = recents->entries().first();
            QCOMPARE(first.isInterrupted(), interrupted);
            if (interrupted) {
                QVERIFY(!first.inProgress && !first.duration);
                QVERIFY(!first.answered);
            }
        }
        // A document that is no list at all is set aside as it was.
        QFile aside(StoredFile::asidePath(m_file));
        // A document set aside is read from its aside path, otherwise the live file is read. Bytes
        // that differ from what was stored mean the load wrote the file.
        const QByteArray kept = aside.open(QIODevice::ReadOnly) ? aside.readAll() : stored();
        QCOMPARE(kept != document, rewritten);
        if (rewritten)
            QCOMPARE(Recents::decode(stored()), recents->entries());
    }

    // The list an older version kept in the settings file (readable by all) moves into the
    // private file at the first start, whole, and leaves the settings.
    void carriedOverFromTheSettings()
    {
        // A real Recents makes the list bytes. The file is then removed and the bytes put under
        // the settings key, so the next start finds only the settings copy.
        auto first = make();
        first->add(uuid(1), QStringLiteral("201"), QStringLiteral("Ann"), false);
        first->finish(uuid(1));
        const QByteArray list = stored();
        first.reset();
        QVERIFY(QFile::remove(m_file));
        Settings().setValue(Recents::key(), list);

        auto recents = make();
        QCOMPARE(recents->entries().size(), 1);
        QCOMPARE(recents->entries().first().name, QStringLiteral("Ann"));
        // The move removes the key and stores the same bytes. It leaves both the file and its
        // folder closed to other users.
        QVERIFY(!Settings().contains(Recents::key()));
        QCOMPARE(stored(), list);
        QVERIFY(fakes::othersLockedOut(m_file));
        QVERIFY(fakes::othersLockedOut(QFileInfo(m_file).path()));
        QFile settings(Settings::filePath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        // The number 201 no longer appears anywhere in the settings file.
        QVERIFY(!settings.readAll().contains("201"));

        // A file of its own wins over anything left in the settings.
        Settings().setValue(Recents::key(), QByteArray("[]"));
        // With a file present, the "[]" under the settings key is ignored and the one entry
        // remains.
        QCOMPARE(make()->entries().size(), 1);
    }

    void writtenPrivately()
    {
        auto recents = make();
        recents->add(uuid(1), QStringLiteral("201"), std::nullopt, false);
        // A single add writes the private file at once and never touches the settings key.
        QVERIFY(!stored().isEmpty());
        QVERIFY(fakes::othersLockedOut(m_file));
        QVERIFY(fakes::othersLockedOut(QFileInfo(m_file).path()));
        QVERIFY(!Settings().contains(Recents::key()));
    }

    // A file the app cannot take is moved aside, never replaced by the next save.
    void unreadableFileSetAside_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("not JSON") << QByteArray("[{");
        // One byte over largestFile is refused by size alone, though the content is blank.
        QTest::newRow("too large") << QByteArray(Recents::largestFile + 1, ' ');
    }
    void unreadableFileSetAside()
    {
        QFETCH(QByteArray, document);
        store(document);
        fakes::StderrCapture stderrCapture;
        auto recents = make();
        // An unusable file gives an empty list and a stderr line saying where it was moved.
        QVERIFY(recents->entries().isEmpty());
        QVERIFY(stderrCapture.read().contains("the local call list set aside as"));
        recents->add(uuid(1), QStringLiteral("201"), std::nullopt, false);
        QFile aside(StoredFile::asidePath(m_file));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        // The next save writes a new file, and the aside copy keeps the old bytes.
        QCOMPARE(aside.readAll(), document);
        QCOMPARE(Recents::decode(stored()).size(), 1);
    }

    // The call list's file is the app's own: a link in its place (to another file of the user
    // that holds a JSON list) is neither read nor written through; it is set aside, and the
    // other file keeps its content and its permissions.
    void linkInTheFilesPlace()
    {
        QTemporaryDir others;
        const QString other = others.filePath(QStringLiteral("list.json"));
        {
            // A second Recents writes a real list. It is copied to other and opened to group and
            // others, so the link leads to a valid JSON list with broad permissions.
            Recents list(others.filePath(QStringLiteral("list-of-calls.json")));
            list.add(uuid(9), QStringLiteral("999"), std::nullopt, false);
            PrivateFiles::finishWrites();
            QVERIFY(QFile::copy(list.file(), other));
            QVERIFY(QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ReadGroup | QFile::ReadOther));
        }
        QFile original(other);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray content = original.readAll();
        const QFile::Permissions mode = QFileInfo(other).permissions();
        QVERIFY(QDir().mkpath(QFileInfo(m_file).path()));
        // m_file becomes a symbolic link to that copy.
        QVERIFY(QFile::link(other, m_file));

        fakes::StderrCapture stderrCapture;
        auto recents = make();
        QVERIFY(recents->entries().isEmpty());
        QVERIFY(stderrCapture.read().contains("the local call list set aside as"));
        recents->add(uuid(1), QStringLiteral("201"), std::nullopt, false);
        QCOMPARE(Recents::decode(stored()).size(), 1);
        // The save left a regular file in the link's place. The link itself now sits at the aside
        // path, and its target's bytes and mode are unchanged.
        QVERIFY(!QFileInfo(m_file).isSymLink());
        QVERIFY(QFileInfo(StoredFile::asidePath(m_file)).isSymLink());
        QFile after(other);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), content);
        QCOMPARE(QFileInfo(other).permissions(), mode);
    }

    void everyFieldSurvivesARestart()
    {
        auto recents = make();
        recents->add(uuid(1), QStringLiteral("sip:201@kq.local"), QStringLiteral("Zoë"), false);
        // Connected at start + 2.345 s and finished at start + 62.345 s, so the stored duration is
        // 60 s.
        recents->markConnected(uuid(1), start.addMSecs(2345));
        m_now = start.addMSecs(62345);
        recents->finish(uuid(1), QStringLiteral("Declined"));
        recents->add(uuid(2), QStringLiteral("202"), std::nullopt, true);
        const auto before = recents->entries();
        recents.reset();

        auto again = make();
        auto expected = before;
        // entries()[0] is uuid(2), added last and still in progress when the instance was reset.
        expected[0].inProgress.reset(); // repaired: it was running when the app stopped
        expected[0].interrupted = true;
        QCOMPARE(again->entries(), expected);
        QCOMPARE(*again->entries()[1].duration, 60.0);
    }
};

QTEST_GUILESS_MAIN(RecentsTest)
#include "RecentsTest.moc"
