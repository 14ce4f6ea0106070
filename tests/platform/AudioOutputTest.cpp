#include "platform/AudioOutput.h"
#include "fakes/OffThread.h"

#include <QProcess>
#include <QTest>

using kq::fakes::offThread;

namespace {

std::optional<QString> pactl(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), args);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class AudioOutputTest : public QObject {
    Q_OBJECT

private slots:
    void defaultSinkDecides_data()
    {
        QTest::addColumn<QString>("properties");
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("laptop speakers")
            << QStringLiteral("device.bus=pci,device.form_factor=internal") << true;
        QTest::newRow("pci card, no form factor") << QStringLiteral("device.bus=pci") << true;
        QTest::newRow("internal, other bus")
            << QStringLiteral("device.form_factor=internal,device.bus=isa") << true;
        QTest::newRow("bluetooth headset")
            << QStringLiteral("device.bus=bluetooth,device.form_factor=headset") << false;
        QTest::newRow("usb headset")
            << QStringLiteral("device.bus=usb,device.form_factor=headset") << false;
        QTest::newRow("nothing known") << QString() << false;
    }

    void defaultSinkDecides()
    {
        QFETCH(QString, properties);
        QFETCH(bool, builtIn);
        static int sinks = 0;
        const QString sink = QStringLiteral("kq_probe_%1").arg(++sinks);
        QStringList args{QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                         QStringLiteral("sink_name=") + sink};
        if (!properties.isEmpty())
            args << QStringLiteral("sink_properties=\"%1\"")
                        .arg(QString(properties).replace(u',', u' '));
        const auto module = pactl(args);
        QVERIFY2(module && !module->isEmpty(), "could not load a null sink");
        QVERIFY(pactl({QStringLiteral("set-default-sink"), sink}));
        QCOMPARE(offThread([] { return kq::isBuiltInOutput(); }), builtIn);
        QVERIFY(pactl({QStringLiteral("unload-module"), *module}));
    }

    void noServerMeansNo()
    {
        qputenv("PULSE_SERVER", "unix:/nonexistent/kq-no-pulse");
        QCOMPARE(offThread([] { return kq::isBuiltInOutput(); }), false);
    }
};

QTEST_GUILESS_MAIN(AudioOutputTest)
#include "AudioOutputTest.moc"
