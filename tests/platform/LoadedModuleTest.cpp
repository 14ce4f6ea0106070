/*
 * Checks loadedModule::entries against test libraries built next to the test binary. A library
 * whose table matches both the requested kind and this app gives a callable TestModuleEntries and
 * leaves the error empty. Every other case gives null, an error that starts with a fixed prefix
 * and contains the row's reason, and a warning.
 */
#include "TestModule.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

using namespace kq;

class LoadedModuleTest : public QObject {
    Q_OBJECT

    static QString module(const char* name)
    {
        // Builds the path of a library in the test's own directory; for example, "kq_test_module"
        // becomes <dir>/libkq_test_module.so.
        return QCoreApplication::applicationDirPath() + QStringLiteral("/lib%1.so").arg(
                                                            QString::fromLatin1(name));
    }

private slots:
    // A module whose table is this app's is called; one of another version, layout or kind, or
    // without a table, is refused with the reason, never called.
    void takesOnlyThisAppsModules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("this app's") << module("kq_test_module") << QByteArray("test") << QString();
        QTest::newRow("another version")
            << module("kq_test_module_version") << QByteArray("test")
            << QStringLiteral("test module of version 0.9.0");
        QTest::newRow("another layout")
            << module("kq_test_module_abi") << QByteArray("test") << QStringLiteral("(entries 99");
        // This row uses the same library as the first row but asks for kind "sip", so only the
        // kind check differs.
        QTest::newRow("another kind")
            << module("kq_test_module") << QByteArray("sip") << QStringLiteral("not the sip module");
        QTest::newRow("no table") << module("kq_test_module_bare") << QByteArray("test")
                                  << QStringLiteral("kq_module");
        QTest::newRow("missing") << module("kq_no_such_module") << QByteArray("test")
                                 << QStringLiteral("kq_no_such_module");
    }
    void takesOnlyThisAppsModules()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, kind);
        QFETCH(QString, reason);
        // Only failing rows register the warning, because QTest fails a test whose ignored message
        // never appears.
        if (!reason.isEmpty())
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^the test module did not load")));
        QString error;
        // The kind goes in as a C string, and "test" is the name that appears in the error prefix
        // checked below.
        const TestModuleEntries* entries = loadedModule::entries<TestModuleEntries>(
            path, kind.constData(), QStringLiteral("test"), &error);
        if (reason.isEmpty()) {
            QVERIFY2(entries, qPrintable(error));
            // Calling answer shows that the returned table can actually be used.
            QCOMPARE(entries->answer(), 42);
            QCOMPARE(error, QString());
        } else {
            QCOMPARE(entries, nullptr);
            QVERIFY2(error.startsWith(QStringLiteral("the test module did not load: ")) &&
                         error.contains(reason),
                     qPrintable(error));
        }
    }
};

QTEST_GUILESS_MAIN(LoadedModuleTest)
#include "LoadedModuleTest.moc"
