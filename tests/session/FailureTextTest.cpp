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
        const auto http = [](qint64 status, QString text) {
            return std::function<void()>([=] { throw API::Failure::http(status, text); });
        };
        QTest::newRow("404") << http(404, R"({"error":"not_found"})")
                             << "The server no longer has this."
                             << R"(http(status: 404, text: {"error":"not_found"}))";
        QTest::newRow("403") << http(403, "nope") << "The server did not allow this."
                             << "http(status: 403, text: nope)";
        QTest::newRow("422") << http(422, "bad target") << "The server refused this request."
                             << "http(status: 422, text: bad target)";
        QTest::newRow("503") << http(503, "<html>busy</html>")
                             << "The server could not answer. Please try again later."
                             << "http(status: 503, text: <html>busy</html>)";
        QTest::newRow("unusable answer, our own words")
            << http(200, "Unexpected answer from api/x. Is the server up to date?")
            << "Unexpected answer from api/x. Is the server up to date?"
            << "http(status: 200, text: Unexpected answer from api/x";
        QTest::newRow("network") << std::function<void()>([] {
            throw API::TransportError(QNetworkReply::ConnectionRefusedError,
                                      QStringLiteral("Connection refused"));
        }) << "The server could not be reached. Check the network connection."
                                 << "Connection refused";
        QTest::newRow("unreadable answer") << std::function<void()>([] {
            throw JsonReader::Error(QStringLiteral("id"), QStringLiteral("key \"id\": missing"));
        }) << "The server's answer could not be read."
                                           << "decoding(";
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
        fakes::StderrCapture log;
        try {
            fail();
            QFAIL("no failure");
        } catch (const std::exception& error) {
            QCOMPARE(failureText(error), shown);
        }
        QVERIFY2(QString::fromUtf8(log.read()).contains(logged), qPrintable(logged));
    }
};

QTEST_GUILESS_MAIN(FailureTextTest)
#include "FailureTextTest.moc"
