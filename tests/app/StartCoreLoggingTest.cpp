#include "app/StartCoreLogging.h"

#include <QTest>

using namespace kq;

class StartCoreLoggingTest : public QObject {
    Q_OBJECT

private slots:
    void coreLogFilter_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unset") << false << QByteArray() << "warn,palvox_core=info";
        QTest::newRow("empty") << true << QByteArray("") << "";
        QTest::newRow("given") << true << QByteArray("debug") << "debug";
    }
    void coreLogFilter()
    {
        QFETCH(bool, set);
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        if (set)
            qputenv(coreLogFilterVariable, value);
        else
            qunsetenv(coreLogFilterVariable);
        QCOMPARE(kq::coreLogFilter(), expected);
        qunsetenv(coreLogFilterVariable);
    }
};

QTEST_GUILESS_MAIN(StartCoreLoggingTest)
#include "StartCoreLoggingTest.moc"
