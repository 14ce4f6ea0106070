/*
 * Checks VoicemailRowsModel in two ways. First, its static title, subtitle and spoken functions
 * are run against a table of callers, names and lengths. Second, a live model runs over
 * VoicemailMessageModel, wired to the development PBX's directory, its avatars and PhoneContacts
 * on an in-memory store. The live case follows one set of four messages through naming, pictures,
 * a read mark and a directory reload, while QAbstractItemModelTester watches every change the
 * proxy makes.
 */
#include "SignedInScope.h"
#include "VoicemailRowsModel.h"
#include "data/DirectoryCache.h"
#include "data/Settings.h"
#include "fakes/AwaitTask.h"
#include "fakes/MemoryContactStore.h"
#include "fakes/TestImages.h"
#include "platform/PictureDecoder.h"
#include "session/Avatars.h"
#include "session/DirectoryStore.h"
#include "session/VoicemailMessageModel.h"
#include "telephony/PhoneContacts.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace kq;

namespace {

using Text = std::optional<QString>;

// Only the fields the rows read are set; the default createdAt is a UTC ISO time, which the first
// live row reads back as its DateRole.
VoicemailMessage message(const QString& id, const Text& caller, std::optional<double> seconds,
                         const QString& createdAt = QStringLiteral("2026-12-14T08:12:40.000Z"))
{
    VoicemailMessage m;
    m.id = id;
    m.caller = caller;
    m.durationS = seconds;
    m.createdAt = createdAt;
    return m;
}

} // namespace

// What a voicemail row says and shows: its texts from the message and the names found for the
// caller, and the model that finds them in the directory of the development dashboard and an
// address book in memory.
class VoicemailRowsTest : public QObject {
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<Text>("caller");
        QTest::addColumn<Text>("colleague");
        QTest::addColumn<Text>("contact");
        QTest::addColumn<std::optional<double>>("seconds");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // An empty optional means no value; an empty string, as in "empty caller", is a distinct
        // case.
        const Text none;
        const Text number(QStringLiteral("+4930555123"));
        // 65.4 s shows as 1:05, and the colleague's name is used while the contact's is passed
        // over.
        QTest::newRow("colleague before contact")
            << number << Text("Ben") << Text("Cy") << std::optional(65.4) << "Ben"
            << "+4930555123 · 1:05";
        QTest::newRow("contact") << number << none << Text("Cy") << std::optional(12.0) << "Cy"
                                 << "+4930555123 · 0:12";
        // 3600 s stays in minutes, 60:00; the number is the title, so the subtitle holds the
        // length alone.
        QTest::newRow("nobody: the number, length alone")
            << number << none << none << std::optional(3600.0) << "+4930555123"
            << "60:00";
        // The name adds nothing to the number, so the title is the number and the subtitle does
        // not say it again.
        QTest::newRow("a name equal to the number")
            << number << Text("+4930555123") << none << std::optional(7.0) << "+4930555123"
            << "0:07";
        // 7.25 s drops its fraction: 0:07.
        QTest::newRow("no caller")
            << none << none << none << std::optional(7.25) << "Unknown caller"
            << "0:07";
        // Left without a number by the server: no name is looked for and nothing to show.
        QTest::newRow("empty caller")
            << Text("") << Text("Ben") << Text("Cy") << std::optional(7.0) << "Unknown caller"
            << "0:07";
        QTest::newRow("length unknown")
            << number << Text("Ben") << none << std::optional<double>() << "Ben"
            << "+4930555123 · 0:00";
        // 2.5 s rounds to the even 2 and not to 3.
        QTest::newRow("half a second to even")
            << number << none << none << std::optional(2.5) << "+4930555123"
            << "0:02";
    }
    void texts()
    {
        QFETCH(Text, caller);
        QFETCH(Text, colleague);
        QFETCH(Text, contact);
        QFETCH(std::optional<double>, seconds);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        // The title is computed first because the subtitle depends on it, dropping the number when
        // the title already is that number.
        const QString name = VoicemailRowsModel::title(caller, colleague, contact);
        QCOMPARE(name, title);
        QCOMPARE(VoicemailRowsModel::subtitle(caller, name, seconds), subtitle);
        // The spoken text joins title and subtitle with a comma and puts "Unread, " in front for
        // an unread message.
        QCOMPARE(VoicemailRowsModel::spoken(false, name, subtitle), title + ", " + subtitle);
        QCOMPARE(VoicemailRowsModel::spoken(true, name, subtitle),
                 "Unread, " + title + ", " + subtitle);
    }

    // The rows over the session's message model, named from the directory (Ben Okafor: 202 and
    // +4930123457, with a picture) and the address book, and redrawn when those change.
    void rowsNamedAndPictured()
    {
        // Test mode moves the standard paths to test folders, so the caches cleared below are not
        // the user's.
        QStandardPaths::setTestModeEnabled(true);
        test::SignedInScope scope;
        QVERIFY(scope.start());
        DirectoryCache::clear();
        // The directory cache and the cached pictures are removed, so Ben's picture must be
        // fetched anew, which the wait for dataChanged below depends on.
        QDir(Avatars::cacheFolder(scope.pbx().serverUrl())).removeRecursively();
        DirectoryStore directory(scope);
        QVERIFY(test::await(directory.load()).done);
        Avatars avatars(scope);
        Settings().remove(QString::fromLatin1(PhoneContacts::EnabledKey));
        const auto store = std::make_shared<fakes::MemoryContactStore>();
        // Written with spaces, yet it matches the caller +4930123457, the number Ben also has in
        // the directory.
        store->addContact(QStringLiteral("Cy Contact"), {QStringLiteral("+49 30 123457")},
                          fakes::pngBytes(Qt::red));
        store->addContact(QStringLiteral("Dora Contact"), {QStringLiteral("+4917099887766")},
                          fakes::pngBytes(Qt::blue));
        PhoneContacts contacts(store);
        QCoro::waitFor(contacts.load());

        VoicemailMessageModel messages;
        // Four rows: a colleague's number, a contact's, an extension nobody has with an unreadable
        // date, and no caller.
        messages.setMessages({message("colleague", QStringLiteral("+4930123457"), 65.4),
                              message("contact", QStringLiteral("+4917099887766"), 12),
                              message("nobody", QStringLiteral("299"), std::nullopt, "not a date"),
                              message("no caller", std::nullopt, 7)});
        VoicemailRowsModel rows;
        // The tester checks the model's invariants on each change and fails the test through
        // QtTest.
        QAbstractItemModelTester tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        rows.setSourceModel(&messages);
        QCOMPARE(rows.roleNames().value(VoicemailRowsModel::TitleRole), QByteArray("title"));
        QCOMPARE(rows.roleNames().value(VoicemailMessageModel::UnreadRole), QByteArray("unread"));
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        rows.setContacts(&contacts);
        rows.setDirectory(&directory);
        // Setting the contacts and then the directory each redraws the names, hence at least two
        // dataChanged signals.
        QVERIFY(changed.size() >= 2); // the names were redrawn
        rows.setAvatars(&avatars);

        const auto at = [&rows](int row, int role) { return rows.index(row, 0).data(role); };
        QCOMPARE(at(0, VoicemailRowsModel::TitleRole).toString(), QStringLiteral("Ben Okafor"));
        QCOMPARE(at(0, VoicemailRowsModel::SubtitleRole).toString(),
                 QStringLiteral("+4930123457 · 1:05"));
        QCOMPARE(at(0, VoicemailRowsModel::SpokenRole).toString(),
                 QStringLiteral("Unread, Ben Okafor, +4930123457 · 1:05"));
        QCOMPARE(at(0, VoicemailRowsModel::HasCallerRole).toBool(), true);
        QCOMPARE(at(0, VoicemailRowsModel::DateRole).toDateTime(),
                 QDateTime(QDate(2026, 12, 14), QTime(8, 12, 40), Qt::UTC));
        QCOMPARE(at(1, VoicemailRowsModel::TitleRole).toString(), QStringLiteral("Dora Contact"));
        QCOMPARE(at(1, VoicemailRowsModel::LengthRole).toString(), QStringLiteral("0:12"));
        // 299 is in neither book, so the title is the number; with no length the subtitle is 0:00,
        // and "not a date" gives no date.
        QCOMPARE(at(2, VoicemailRowsModel::TitleRole).toString(), QStringLiteral("299"));
        QCOMPARE(at(2, VoicemailRowsModel::SubtitleRole).toString(), QStringLiteral("0:00"));
        QCOMPARE(at(2, VoicemailRowsModel::HasDateRole).toBool(), false);
        QCOMPARE(at(3, VoicemailRowsModel::TitleRole).toString(), QStringLiteral("Unknown caller"));
        QCOMPARE(at(3, VoicemailRowsModel::HasCallerRole).toBool(), false);
        // The source model's roles pass through the proxy; with no caller, CallerRole holds no
        // value.
        QVERIFY(!at(3, VoicemailMessageModel::CallerRole).isValid());

        // The contact's photo (its tile) at once; the colleague's server picture wins over the
        // contact's photo for the same number, also while it is fetched, and redraws the row
        // once here.
        QCOMPARE(at(1, VoicemailRowsModel::PictureRole).toByteArray(),
                 PictureDecoder::tile(fakes::pngBytes(Qt::blue)));
        QVERIFY(!at(2, VoicemailRowsModel::PictureRole).isValid());
        QVERIFY(!at(3, VoicemailRowsModel::PictureRole).isValid());
        changed.clear();
        // The first read of row 0 finds no cached picture and gives nothing rather than the
        // contact's photo; the dataChanged that follows names PictureRole once the fetched picture
        // is cached.
        QVERIFY(!at(0, VoicemailRowsModel::PictureRole).isValid());
        QVERIFY(changed.wait(10000));
        QVERIFY(changed.constLast().at(2).value<QList<int>>().contains(
            VoicemailRowsModel::PictureRole));
        const AvatarRef ben = *directory.colleague(QStringLiteral("202"))->avatar;
        // The row now holds the bytes Avatars cached for Ben's avatar reference, and they decode
        // as an image.
        QCOMPARE(at(0, VoicemailRowsModel::PictureRole).toByteArray(), avatars.cachedImage(ben));
        QVERIFY(!QImage::fromData(at(0, VoicemailRowsModel::PictureRole).toByteArray()).isNull());

        // Read on the server's side: the row's spoken name follows.
        QList<VoicemailMessage> read = messages.messages();
        // Setting readAt makes the row read, so its spoken text loses the "Unread, " prefix.
        read[0].readAt = QStringLiteral("2026-12-14T09:00:00Z");
        messages.setMessages(read);
        QCOMPARE(at(0, VoicemailRowsModel::SpokenRole).toString(),
                 QStringLiteral("Ben Okafor, +4930123457 · 1:05"));

        // Ben leaves the directory: his number is the contact's again, name and picture.
        changed.clear();
        // The PBX's company data gets an empty users list, and the reload drops Ben from the
        // directory.
        scope.pbx().company().data().insert(QStringLiteral("users"), QJsonArray());
        QVERIFY(test::await(directory.load()).done);
        QVERIFY(!changed.isEmpty());
        // Ben's number falls back to the contact with the same number, Cy Contact, with the red
        // photo's tile.
        QCOMPARE(at(0, VoicemailRowsModel::TitleRole).toString(), QStringLiteral("Cy Contact"));
        QCOMPARE(at(0, VoicemailRowsModel::PictureRole).toByteArray(),
                 PictureDecoder::tile(fakes::pngBytes(Qt::red)));
        rows.setSourceModel(nullptr);
    }
};

QTEST_MAIN(VoicemailRowsTest)
#include "VoicemailRowsTest.moc"
