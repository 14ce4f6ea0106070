/*
 * Table-driven Qt tests pin down text formatters: the label for a call time relative to a given
 * now and locale, the reduction of typed or pasted text to dialable characters, clock-style
 * durations, and ISO 8601 timestamp parsing. Each _data slot adds named rows, and the slot of the
 * same name fetches each row and compares the formatter's result with the expected text or date.
 * The at helper builds local date-times, so rows read as month, day, hour and minute.
 */
#include "Format.h"
#include "DayLabel.h"
#include "DialableText.h"

#include <QTest>

#include <cmath>
#include <limits>

using kq::dayLabel;

class FormatTest : public QObject {
    Q_OBJECT
private slots:
    void dayLabels_data();
    void dayLabels();
    void dialable_data();
    void dialable();
    void pastedNumbers_data();
    void pastedNumbers();
    void durations_data();
    void durations();
    void isoDates_data();
    void isoDates();
};

namespace {

// The year defaults so most rows give only month, day, hour and minute; the row crossing into the
// new year passes 2027 explicitly.
QDateTime at(int month, int day, int hour, int minute, int year = 2026)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

} // namespace

void FormatTest::dayLabels_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    // 9 December 2026 is a Wednesday.
    const QDateTime nine = at(12, 9, 9, 0);
    QTest::newRow("today just after midnight") << at(12, 9, 0, 5) << nine << "de_DE"
                                               << "00:05";
    QTest::newRow("today, 12-hour locale") << at(12, 9, 0, 5) << nine << "en_US"
                                           << "12:05 AM";
    // Per the row name, the C locale's short time format carries seconds, yet 07:45 is expected,
    // so the label must show hours and minutes only.
    QTest::newRow("today, locale whose short time has seconds") << at(12, 9, 7, 45) << nine << "C"
                                                                << "07:45";
    QTest::newRow("yesterday just before midnight") << at(12, 8, 23, 59) << nine << "en_US"
                                                    << "Yesterday";
    QTest::newRow("yesterday across the year")
        << at(12, 31, 23, 0) << at(1, 1, 9, 0, 2027) << "en_US"
        << "Yesterday";
    // Calendar dates decide the label, not elapsed hours: 7 Dec 23:00 to 9 Dec 08:00 is 33 hours,
    // under two days, but two dates back, so a weekday is expected rather than Yesterday.
    QTest::newRow("two calendar days back, 1 day 9 hours elapsed")
        << at(12, 7, 23, 0) << at(12, 9, 8, 0) << "en_US"
        << "Monday";
    // 2 Dec 11:00 is 6 days 22 hours before 9 Dec 09:00, still inside the week, so the weekday
    // name is expected even though it is today's own weekday.
    QTest::newRow("6 days 22 hours back: today's weekday") << at(12, 2, 11, 0) << nine << "en_US"
                                                           << "Wednesday";
    QTest::newRow("weekday in the locale's words") << at(12, 7, 23, 0) << at(12, 9, 8, 0) << "de_DE"
                                                   << "Montag";
    // At exactly 7 days the weekday gives way to the locale's short date, here month/day/two-digit
    // year for en_US.
    QTest::newRow("exactly 7 days back") << at(12, 2, 9, 0) << nine << "en_US"
                                         << "12/2/26";
    QTest::newRow("a month back, locale's order") << at(11, 2, 9, 0) << nine << "de_DE"
                                                  << "02.11.26";
    // A weekday name for a future date would read as one of the past week.
    QTest::newRow("tomorrow") << at(12, 10, 10, 0) << nine << "en_US"
                              << "12/10/26";
    QTest::newRow("weeks ahead") << at(12, 30, 10, 0) << nine << "en_US"
                                 << "12/30/26";
    // A later time on today's date still counts as today and shows the time, unlike future times
    // on other dates.
    QTest::newRow("later today") << at(12, 9, 18, 30) << nine << "de_DE"
                                 << "18:30";
}

void FormatTest::dayLabels()
{
    QFETCH(QDateTime, date);
    QFETCH(QDateTime, now);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    // Passing now explicitly keeps every row independent of the real clock.
    QString label = dayLabel(date, now, QLocale(locale));
    // Newer locale data puts a narrow no-break space before AM/PM.
    label.replace(QChar(0x202F), QLatin1Char(' '));
    QCOMPARE(label, expected);
}

QTEST_GUILESS_MAIN(FormatTest)
void FormatTest::dialable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "201"
                           << "201";
    QTest::newRow("padded") << "  201 "
                            << "201";
    QTest::newRow("formatted international") << "+1 (555) 123-45"
                                             << "+155512345";
    QTest::newRow("keys") << "*72#"
                          << "*72#";
    QTest::newRow("dots and slashes") << "030/123.45"
                                      << "03012345";
    // Per these rows, compatibility forms become ASCII digits: superscripts, full-width and
    // Arabic-Indic digits map one for one, and ½ gives 12.
    QTest::newRow("superscript digits") << "1²³"
                                        << "123";
    QTest::newRow("full-width digits") << "\uFF11\uFF10\uFF10\uFF12"
                                       << "1002";
    QTest::newRow("Arabic-Indic digits") << "\u0661\u0662\u0663"
                                         << "123";
    QTest::newRow("fraction") << "½"
                              << "12";
    QTest::newRow("en dash") << "555\u2013123"
                             << "555123";
    // Only a leading plus survives; a plus elsewhere is dropped, and a lone plus leaves nothing at
    // all.
    QTest::newRow("plus inside is dropped") << "12+34"
                                            << "1234";
    QTest::newRow("only a plus") << "+"
                                 << "";
    // A letter empties the whole result instead of being skipped, unlike pastedNumber, which drops
    // letters and keeps the digits.
    QTest::newRow("letters") << "1-800-FLOWERS"
                             << "";
    QTest::newRow("sip address") << "sip:201@pbx"
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
}

void FormatTest::dialable()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(kq::dialableText(text), expected);
}

void FormatTest::pastedNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("labelled") << "Tel: +49 30 1234567"
                              << "+49301234567";
    QTest::newRow("extension") << "ext. 12"
                               << "12";
    QTest::newRow("keys and a plus anywhere") << "*21# 12+34"
                                              << "*21#12+34";
    QTest::newRow("letters dropped") << "1-800-FLOWERS"
                                     << "1800";
    // Unlike dialableText, these digit forms pass through unchanged instead of being mapped to
    // ASCII.
    QTest::newRow("other scripts and forms kept as they are") << "\u0661\u00B2\u00BD\u216B"
                                                              << "\u0661\u00B2\u00BD\u216B";
    // A character beyond the first plane is a surrogate pair in a QString; the pair must be kept
    // whole while the x is dropped.
    QTest::newRow("digits beyond the first plane") << QString::fromUcs4(U"x\U0001D7CF")
                                                   << QString::fromUcs4(U"\U0001D7CF");
    // A high surrogate with no partner is not a character and is removed, leaving only the digit.
    QTest::newRow("a lone surrogate is dropped") << QString(QChar(0xD835)) + "1"
                                                 << "1";
    QTest::newRow("nothing to keep") << "call me"
                                     << "";
}

void FormatTest::pastedNumbers()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(kq::pastedNumber(text), expected);
}

void FormatTest::durations_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0.0 << "0:00";
    QTest::newRow("65.4 rounds down") << 65.4 << "1:05";
    // Seconds round to whole seconds with halves going to the even neighbour: 4.5 gives 4, 5.5
    // gives 6.
    QTest::newRow("half to the even neighbour, down") << 4.5 << "0:04";
    QTest::newRow("half to the even neighbour, up") << 5.5 << "0:06";
    // Rounding happens before minutes and seconds are split, so 59.6 becomes 60 s and reads 1:00,
    // never 0:60.
    QTest::newRow("59.6 carries into the minute") << 59.6 << "1:00";
    // Minutes never roll into hours: 3600 s is 60:00, and 4000 s is 66 minutes 40 seconds.
    QTest::newRow("an hour stays minutes") << 3600.0 << "60:00";
    QTest::newRow("4000 s") << 4000.0 << "66:40";
    // Negative, NaN and infinite input all give 0:00.
    QTest::newRow("negative") << -3.0 << "0:00";
    QTest::newRow("not a number") << std::nan("") << "0:00";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0:00";
    // A finite value too large for the count is held at a fixed result rather than wrapping; the
    // same magnitude negative still gives 0:00.
    QTest::newRow("past any length, held") << 1e300 << "75059993789508:16";
    QTest::newRow("negative past any length") << -1e300 << "0:00";
}

void FormatTest::durations()
{
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    QCOMPARE(kq::Format::duration(seconds), expected);
}

void FormatTest::isoDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    // Every valid row must name this same instant, with 123 ms, once read in UTC.
    const QDateTime utc(QDate(2026, 12, 9), QTime(8, 30, 0, 123), Qt::UTC);
    QTest::newRow("server form with Z") << "2026-12-09T08:30:00.123Z" << utc;
    // With no zone designator the text is read as UTC, not local time, so it matches the same
    // instant.
    QTest::newRow("no designator is UTC") << "2026-12-09T08:30:00.123" << utc;
    // No fraction means zero milliseconds, hence 123 ms less than the reference.
    QTest::newRow("no fraction") << "2026-12-09T08:30:00Z" << utc.addMSecs(-123);
    // 10:30 at +02:00 is 08:30 UTC, the reference instant.
    QTest::newRow("offset") << "2026-12-09T10:30:00.123+02:00" << utc;
    // A date without a time is refused, giving an invalid QDateTime.
    QTest::newRow("date alone") << "2026-12-09" << QDateTime();
    QTest::newRow("not a date") << "yesterday" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
}

void FormatTest::isoDates()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime date = kq::Format::isoDate(text);
    // Validity is compared first because an invalid result has no instant to compare; only valid
    // rows then compare the instant in UTC.
    QCOMPARE(date.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(date.toUTC(), expected);
}

#include "FormatTest.moc"
