#include "app/StartCoreLogging.h"
#include "app/SipModule.h"
#include "core/CoreError.h"
#include "fakes/StderrCapture.h"
#include "platform/LoadedModule.h"

#include <QFile>
#include <QTest>

#include <cstdio>

#include <dlfcn.h>

using namespace kq;

// Linked as the app is (see CMakeLists.txt): the SIP core and its libraries come with the SIP
// module alone.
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

    // What libre prints itself (its complaints about what a peer sent) goes through re_printf
    // and re_fprintf, which the core's module replaces: each line reaches the app's log as a
    // warning of the "libre" target, under the filter the app gave. libre's hexdump prints
    // through re_fprintf, one piece at a time.
    void libreLinesReachTheAppLog_data()
    {
        QTest::addColumn<QByteArray>("filter");
        QTest::addColumn<bool>("logged");
        QTest::newRow("default") << QByteArray(defaultCoreLogFilter) << true;
        QTest::newRow("libre below warnings") << QByteArray("warn,libre=error") << false;
        QTest::newRow("only libre") << QByteArray("off,libre=warn") << true;
    }
    void libreLinesReachTheAppLog()
    {
        QFETCH(QByteArray, filter);
        QFETCH(bool, logged);
        qputenv(coreLogFilterVariable, filter);
        startCoreLogging();
        qunsetenv(coreLogFilterVariable);
        // The module loads with the first SIP client, here one it refuses.
        QVERIFY_THROWS_EXCEPTION(core::CoreError,
                                 sipModule::createClient(core::SipAccount{}, nullptr));

        // libre as the module loaded it: looked up through the module, which links it.
        const QByteArray module =
            QFile::encodeName(loadedModule::path(QString::fromLatin1(sipModule::fileName)));
        void* handle = dlopen(module.constData(), RTLD_NOW | RTLD_NOLOAD);
        QVERIFY2(handle, "the SIP module is not loaded");
        using Hexdump = void (*)(FILE*, const void*, size_t);
        const auto hexdump = reinterpret_cast<Hexdump>(dlsym(handle, "hexdump"));
        dlclose(handle);
        QVERIFY2(hexdump, "libre is not loaded with the SIP module");

        fakes::StderrCapture log;
        hexdump(stdout, "kq", 2);
        const QByteArray lines = log.read();
        QVERIFY2(lines.contains("[core] libre: 00000000") == logged, lines.constData());
    }
};

QTEST_GUILESS_MAIN(StartCoreLoggingTest)
#include "StartCoreLoggingTest.moc"
