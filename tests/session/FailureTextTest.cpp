/*
 * Checks failureText, the sentence the user reads for a failed request. Each data row wraps one
 * throw in a function, and the test catches it as std::exception, compares failureText's sentence
 * and searches captured stderr for the logged detail. HTTP statuses map to four sentences:
 * 401/403, 404/410, 400/422/499, and 408/429/500/503. Transport errors, unreadable answers, OAuth
 * failures and sign-out each have a sentence of their own.
 */
#include "session/FailureText.h"
#include "data/API.h"
#include "data/JsonReader.h"
#include "fakes/StderrCapture.h"

#include <QTest>

#include <functional>

using namespace kq;

// What the user reads for a failed request is a sentence, never the server's answer; the
// server's answer and status go to the log.
class FailureTextTest : public QObject {
    Q_OBJECT

private slots:
    void sentenceShownDetailLogged_data()
    {
        QTest::addColumn<std::function<void()>>("fail");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged");
        // Wrapping the throw in a std::function delays it until the test calls it inside its try
        // block.
        const auto http = [](qint64 status, QString text) {
            return std::function<void()>([=] { throw API::Failure::http(status, text); });
        };
        const QString notAllowed = QStringLiteral("The server did not allow this.");
        const QString gone = QStringLiteral("The server no longer has this.");
        const QString refused = QStringLiteral("The server refused this request.");
        const QString later =
            QStringLiteral("The server could not answer. Please try again later.");
        QTest::newRow("401") << http(401, "unauthorized") << notAllowed
                             << "http(status: 401, text: unauthorized)";
        QTest::newRow("403") << http(403, "nope") << notAllowed << "http(status: 403, text: nope)";
        QTest::newRow("404") << http(404, R"({"error":"not_found"})") << gone
                             << R"(http(status: 404, text: {"error":"not_found"}))";
        QTest::newRow("410") << http(410, "deleted") << gone << "http(status: 410, text: deleted)";
        // A request the server had no time for, or too many of them: worth trying again.
        QTest::newRow("408") << http(408, "timeout") << later << "http(status: 408, text: timeout)";
        QTest::newRow("429") << http(429, "slow down") << later
                             << "http(status: 429, text: slow down)";
        QTest::newRow("400") << http(400, "bad") << refused << "http(status: 400, text: bad)";
        QTest::newRow("422") << http(422, "bad target") << refused
                             << "http(status: 422, text: bad target)";
        QTest::newRow("499") << http(499, "closed") << refused << "http(status: 499, text: closed)";
        QTest::newRow("500") << http(500, "oops") << later << "http(status: 500, text: oops)";
        QTest::newRow("503") << http(503, "<html>busy</html>") << later
                             << "http(status: 503, text: <html>busy</html>)";
        // For status 200 with the client's own wording, that text itself is shown. The log is
        // checked only up to "api/x", just before the first full stop.
        QTest::newRow("unusable answer, our own words")
            << http(200, "Unexpected answer from api/x. Is the server up to date?")
            << "Unexpected answer from api/x. Is the server up to date?"
            << "http(status: 200, text: Unexpected answer from api/x";
        QTest::newRow("network") << std::function<void()>([] {
            throw API::TransportError(QNetworkReply::ConnectionRefusedError,
                                      QStringLiteral("Connection refused"));
        }) << "The server could not be reached. Check the network connection."
                                 << "Connection refused";
        // Only the "decoding(" prefix of the logged line is checked, not its detail.
        QTest::newRow("unreadable answer") << std::function<void()>([] {
            throw JsonReader::Error(QStringLiteral("id"), QStringLiteral("key \"id\": missing"));
        }) << "The server's answer could not be read."
                                           << "decoding(";
        // The sign-in's own failures, whatever the code the server or the redirect gave.
        const auto oauth = [](QString code) {
            return std::function<void()>([=] { throw API::Failure::oauth(code); });
        };
        const QString signInAgain =
            QStringLiteral("The sign-in did not complete. Please sign in again.");
        QTest::newRow("oauth: invalid_grant")
            << oauth("invalid_grant") << signInAgain << "oauth(invalid_grant)";
        QTest::newRow("oauth: access_denied")
            << oauth("access_denied") << signInAgain << "oauth(access_denied)";
        QTest::newRow("oauth: state mismatch")
            << oauth("state mismatch") << signInAgain << "oauth(state mismatch)";
        QTest::newRow("signed out")
            << std::function<void()>([] { throw API::Failure::signedOut(); })
            << "Signed out. Please sign in again."
            << "signedOut";
    }
    void sentenceShownDetailLogged()
    {
        QFETCH(std::function<void()>, fail);
        QFETCH(QString, shown);
        QFETCH(QString, logged);
        // The capture starts before fail() runs, so whatever failureText logs is in it.
        fakes::StderrCapture log;
        try {
            fail();
            // Reached only if fail() returned without throwing.
            QFAIL("no failure");
        } catch (const std::exception& error) {
            QCOMPARE(failureText(error), shown);
        }
        // The check uses contains, so other log text may surround the expected detail.
        QVERIFY2(QString::fromUtf8(log.read()).contains(logged), qPrintable(logged));
    }
};

QTEST_GUILESS_MAIN(FailureTextTest)
#include "FailureTextTest.moc"
