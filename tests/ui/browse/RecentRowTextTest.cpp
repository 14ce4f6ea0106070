/*
 * Tests RecentRowText's formatters for a recents row, RecentsPaging's choice of when to fetch the
 * next page, and RecentsModel, which wraps a call history source and adds text roles. The
 * formatter tests are table-driven over CallHistoryItem values from the call helper, which fixes
 * id and number and leaves only direction and each row's flags to vary. The model test fills a
 * QStandardItemModel with CallHistoryModel roles, checks the model with QAbstractItemModelTester
 * and adds a row after setSourceModel, so the model has to follow changes in its source.
 */
#include "RecentRowText.h"
#include "RecentsModel.h"
#include "RecentsPaging.h"
#include "session/CallHistoryModel.h"

#include <limits>

#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QTest>

using namespace kq;

namespace {

CallHistoryItem call(bool incoming)
{
    CallHistoryItem item;
    item.id = QStringLiteral("c1");
    item.remote = QStringLiteral("+4930555123");
    item.incoming = incoming;
    return item;
}

} // namespace

// The texts of a recents row and when the list asks for the next page.
class RecentRowTextTest : public QObject {
    Q_OBJECT

private slots:
    void duration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0.0 << "0:00";
        // 65 s is 1:05; hours are not split out, so 4000 s reads 66:40.
        QTest::newRow("65 s") << 65.0 << "1:05";
        QTest::newRow("an hour and more stays in minutes") << 4000.0 << "66:40";
        QTest::newRow("62 minutes") << 3720.0 << "62:00";
        // Fractional seconds round half to even: 2.5 to 2, 3.5 to 4.
        QTest::newRow("half to even, down") << 2.5 << "0:02";
        QTest::newRow("half to even, up") << 3.5 << "0:04";
        // 59.5 rounds to 60, which carries into the minute: 1:00.
        QTest::newRow("half up to the next minute") << 59.5 << "1:00";
        QTest::newRow("just under a half") << 0.49 << "0:00";
        QTest::newRow("just over a half") << 0.51 << "0:01";
        // Negative, NaN and infinite durations all print 0:00.
        QTest::newRow("clock skew") << -3.0 << "0:00";
        QTest::newRow("not a number") << std::nan("") << "0:00";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0:00";
        // A huge finite value still prints a finite count of minutes.
        QTest::newRow("past any length, held") << 1e300 << "75059993789508:16";
    }
    void duration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(RecentRowText::duration(seconds), text);
    }

    // The first rule that applies, and whether the title is red.
    void status_data()
    {
        QTest::addColumn<CallHistoryItem>("item");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("missed");

        // Rows follow rule priority: in progress wins even with answered set and a duration given.
        CallHistoryItem running = call(true);
        running.inProgress = true;
        running.answered = true;
        running.duration = 12;
        QTest::newRow("in progress wins over a duration") << running << "In progress" << false;
        CallHistoryItem talked = call(true);
        talked.answered = true;
        talked.duration = 65;
        QTest::newRow("answered") << talked << "1:05" << false;
        // A zero duration still prints as a time, not as Answered.
        CallHistoryItem zero = talked;
        zero.duration = 0;
        QTest::newRow("answered, 0 s") << zero << "0:00" << false;
        CallHistoryItem noEnd = call(true);
        noEnd.answered = true;
        QTest::newRow("answered, no duration") << noEnd << "Answered" << false;
        CallHistoryItem noEndOut = call(false);
        // Answered with voicemail set still reads Answered, so the answered rule comes before the
        // mailbox one.
        noEndOut.answered = true;
        noEndOut.voicemail = true;
        QTest::newRow("answered outgoing, no duration") << noEndOut << "Answered" << false;
        CallHistoryItem elsewhere = call(true);
        elsewhere.answeredElsewhere = true;
        QTest::newRow("a colleague answered") << elsewhere << "Answered by a colleague" << false;
        CallHistoryItem failedIn = call(true);
        // The failure text is not shown, only Failed; the row is red only for an incoming call.
        failedIn.failure = QStringLiteral("488 Not acceptable");
        QTest::newRow("failed incoming") << failedIn << "Failed" << true;
        CallHistoryItem failedOut = call(false);
        failedOut.failure = QStringLiteral("no network");
        QTest::newRow("failed outgoing") << failedOut << "Failed" << false;
        CallHistoryItem mailbox = call(true);
        mailbox.voicemail = true;
        // An unanswered incoming call is missed, with Mailbox added when voicemail is set; an
        // unanswered outgoing one reads Not answered and is not red.
        QTest::newRow("missed, mailbox") << mailbox << "Missed · Mailbox" << true;
        QTest::newRow("missed") << call(true) << "Missed" << true;
        QTest::newRow("not answered") << call(false) << "Not answered" << false;
    }
    void status()
    {
        QFETCH(CallHistoryItem, item);
        QFETCH(QString, status);
        QFETCH(bool, missed);
        QCOMPARE(RecentRowText::status(item), status);
        QCOMPARE(RecentRowText::missed(item), missed);
    }

    void nameAndSubtitle_data()
    {
        QTest::addColumn<std::optional<QString>>("own");
        QTest::addColumn<std::optional<QString>>("colleague");
        QTest::addColumn<std::optional<QString>>("contact");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        const std::optional<QString> none;
        const QString number = QStringLiteral("+4930555123");
        // Name priority: the call's own name, then the colleague's, then the contact's.
        QTest::newRow("the call's own name")
            << std::optional<QString>("Ada") << std::optional<QString>("Ben")
            << std::optional<QString>("Cy") << "Ada" << number + " · Missed";
        QTest::newRow("colleague before contact")
            << none << std::optional<QString>("Ben") << std::optional<QString>("Cy") << "Ben"
            << number + " · Missed";
        QTest::newRow("contact") << none << none << std::optional<QString>("Cy") << "Cy"
                                 << number + " · Missed";
        // With no name the title is the number, and the subtitle drops the number, leaving the
        // status alone.
        QTest::newRow("nobody: the number, status alone")
            << none << none << none << number << "Missed";
        // A name equal to the number gives the same subtitle as no name at all.
        QTest::newRow("a name equal to the number")
            << std::optional<QString>(number) << none << none << number << "Missed";
    }
    void nameAndSubtitle()
    {
        QFETCH(std::optional<QString>, own);
        QFETCH(std::optional<QString>, colleague);
        QFETCH(std::optional<QString>, contact);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        CallHistoryItem item = call(true);
        item.name = own;
        // The subtitle gets the resolved name; when that name is the number, the number is not
        // repeated.
        const QString name = RecentRowText::displayName(item, colleague, contact);
        QCOMPARE(name, title);
        QCOMPARE(RecentRowText::subtitle(item, name), subtitle);
    }

    void paging_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("lastId");
        QTest::addColumn<QString>("askedId");
        QTest::addColumn<bool>("asks");
        // A page is asked for only when the last row is shown, a last row exists and its id
        // differs from the one already asked for, so one last row gives one request.
        QTest::newRow("last row comes into view") << true << "c50"
                                                  << "" << true;
        QTest::newRow("last row not in view") << false << "c50"
                                              << "" << false;
        QTest::newRow("shown again while its page loads") << true << "c50"
                                                          << "c50" << false;
        QTest::newRow("the next page's last row") << true << "c99"
                                                  << "c50" << true;
        QTest::newRow("no rows") << true << ""
                                 << "" << false;
    }
    void paging()
    {
        QFETCH(bool, shown);
        QFETCH(QString, lastId);
        QFETCH(QString, askedId);
        QFETCH(bool, asks);
        QCOMPARE(RecentsPaging::shouldLoadMore(shown, lastId, askedId), asks);
    }

    // The model adds the row's texts to the merged history's roles, and follows its source.
    void modelAddsRowTexts()
    {
        QStandardItemModel source;
        // Each source row carries only the roles RecentsModel reads; an invalid QVariant name
        // means no name.
        const auto add = [&source](const QString& id, const QVariant& name, bool incoming,
                                   const QDateTime& date) {
            auto* row = new QStandardItem;
            row->setData(id, CallHistoryModel::IdRole);
            row->setData(QStringLiteral("201"), CallHistoryModel::RemoteRole);
            row->setData(name, CallHistoryModel::NameRole);
            row->setData(incoming, CallHistoryModel::IncomingRole);
            row->setData(date, CallHistoryModel::DateRole);
            row->setData(false, CallHistoryModel::AnsweredRole);
            source.appendRow(row);
        };
        add(QStringLiteral("a"), QStringLiteral("Ben"), true, QDateTime::currentDateTimeUtc());
        RecentsModel model;
        // The tester checks every signal the model emits from here on, including those for the row
        // added after the source is set.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSourceModel(&source);
        // Added after setSourceModel, so the model must pick up the insert, here with the
        // earliest() date.
        add(QStringLiteral("b"), QVariant(), false, CallHistoryItems::earliest());

        const QHash<int, QByteArray> roles = model.roleNames();
        QCOMPARE(roles.value(RecentsModel::TitleRole), QByteArray("title"));
        QCOMPARE(model.rowCount(), 2);
        const QModelIndex ben = model.index(0, 0);
        QCOMPARE(ben.data(RecentsModel::TitleRole).toString(), QStringLiteral("Ben"));
        // The source row is incoming and not answered, so the status is Missed, joined after the
        // remote number 201.
        QCOMPARE(ben.data(RecentsModel::SubtitleRole).toString(), QStringLiteral("201 · Missed"));
        QCOMPARE(ben.data(RecentsModel::MissedRole).toBool(), true);
        QCOMPARE(ben.data(RecentsModel::HasDateRole).toBool(), true);
        // No picture role is set in the source, so none is reported.
        QVERIFY(!ben.data(RecentsModel::PictureRole).isValid());
        // A start time the server sent that did not parse: no date rather than year 1.
        const QModelIndex unknown = model.index(1, 0);
        // With no name, the title falls back to the remote number.
        QCOMPARE(unknown.data(RecentsModel::TitleRole).toString(), QStringLiteral("201"));
        QCOMPARE(unknown.data(RecentsModel::SubtitleRole).toString(),
                 QStringLiteral("Not answered"));
        // The source still holds a date; only HasDateRole marks it as unusable.
        QCOMPARE(unknown.data(RecentsModel::HasDateRole).toBool(), false);
    }
};

// No GUI application is needed for these models and texts.
QTEST_GUILESS_MAIN(RecentRowTextTest)
#include "RecentRowTextTest.moc"
