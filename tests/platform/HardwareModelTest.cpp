/*
 * Checks how HardwareModel::read finds the machine's model name under a given root directory. Each
 * data row writes a firmware product name and a device-tree model into a temporary tree, and read
 * must return the expected text. The rows cover which source wins, a trailing newline or zero byte
 * being dropped, a blank name falling through, and invalid UTF-8.
 */
#include "platform/HardwareModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

class HardwareModelTest : public QObject {
    Q_OBJECT

private slots:
    void read_data()
    {
        QTest::addColumn<QByteArray>("productName"); // null: no such file
        QTest::addColumn<QByteArray>("deviceTree");
        QTest::addColumn<QString>("expected");
        // Both files exist here, so the firmware product name wins over the device-tree model.
        QTest::newRow("firmware product name")
            << QByteArray("ThinkPad X1 Carbon\n") << QByteArray("ignored\0", 8)
            << "ThinkPad X1 Carbon";
        QTest::newRow("device tree, ended by a zero byte")
            << QByteArray() << QByteArray("Raspberry Pi 4 Model B\0", 23)
            << "Raspberry Pi 4 Model B";
        QTest::newRow("blank product name falls through")
            << QByteArray(" \n") << QByteArray("Pinebook Pro") << "Pinebook Pro";
        QTest::newRow("invalid UTF-8 replaced")
            << QByteArray("Box \xff") << QByteArray() << QString::fromUtf8("Box \xEF\xBF\xBD");
        QTest::newRow("nothing known") << QByteArray() << QByteArray() << "";
    }
    void read()
    {
        QFETCH(QByteArray, productName);
        QFETCH(QByteArray, deviceTree);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        auto write = [&](const QString& path, const QByteArray& bytes) {
            // A null array leaves the file absent, while an empty or blank one is still written,
            // so rows can tell a missing file from a blank one.
            if (bytes.isNull())
                return;
            // Creates parent directories such as sys/class/dmi/id under the temporary root before
            // the file is opened.
            QVERIFY(QDir(root.path()).mkpath(QFileInfo(path).path()));
            QFile file(root.filePath(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write(QStringLiteral("sys/class/dmi/id/product_name"), productName);
        write(QStringLiteral("proc/device-tree/model"), deviceTree);
        // The files sit at sys and proc paths relative to the root passed to read.
        QCOMPARE(HardwareModel::read(root.path()), expected);
    }
};

QTEST_GUILESS_MAIN(HardwareModelTest)
#include "HardwareModelTest.moc"
