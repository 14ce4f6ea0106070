/*
 * Tests how kq::isBuiltInOutput judges the default PulseAudio sink. Each case loads a null sink
 * through pactl with chosen device properties, makes it the default, asks, and unloads it. Further
 * tests check that BuiltInOutputProbe's answer follows the output at its last refresh. They also
 * check that with no server reachable, isBuiltInOutput answers false and outputIsBuiltIn answers
 * "not known". The direct calls run through offThread.
 */
#include "platform/AudioOutput.h"
#include "fakes/OffThread.h"

#include <QProcess>
#include <QTest>

using kq::fakes::offThread;

namespace {

// Returns nullopt when pactl does not finish within 10 seconds, crashes or exits non-zero;
// otherwise its trimmed standard output, which for load-module is the module index.
std::optional<QString> pactl(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), args);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A null sink with these properties ("key=value,key=value"), made the default; its module.
std::optional<QString> defaultNullSink(const QString& properties)
{
    // The counter gives each sink a new name within the process, so a sink loaded earlier is not
    // reused.
    static int sinks = 0;
    const QString sink = QStringLiteral("kq_probe_%1").arg(++sinks);
    QStringList args{QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                     QStringLiteral("sink_name=") + sink};
    if (!properties.isEmpty())
        args << QStringLiteral("sink_properties=\"%1\"")
                    .arg(QString(properties).replace(u',', u' '));
    const auto module = pactl(args);
    // Empty output would leave no module index to unload afterwards.
    if (!module || module->isEmpty() || !pactl({QStringLiteral("set-default-sink"), sink}))
        return std::nullopt;
    return module;
}

} // namespace

class AudioOutputTest : public QObject {
    Q_OBJECT

private slots:
    void defaultSinkDecides_data()
    {
        QTest::addColumn<QString>("properties");
        QTest::addColumn<bool>("builtIn");
        // The rows show that either a pci bus or an internal form factor alone is enough to count
        // as built-in.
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
        const auto module = defaultNullSink(properties);
        QVERIFY2(module, "could not load a null sink");
        QCOMPARE(offThread([] { return kq::isBuiltInOutput(); }), builtIn);
        // Unloaded so that the next row's sink is the only one this test has added.
        QVERIFY(pactl({QStringLiteral("unload-module"), *module}));
    }

    // The probe answers later on this thread; the answer it keeps is that of the output as it
    // was at the last refresh, even when the output changes while a question runs.
    void probeFollowsTheLastRefresh()
    {
        const auto speakers = defaultNullSink(QStringLiteral("device.bus=pci"));
        QVERIFY(speakers);
        kq::BuiltInOutputProbe probe;
        QList<bool> answers;
        connect(&probe, &kq::BuiltInOutputProbe::answered, this,
                [&](bool builtIn) { answers << builtIn; });
        // Before the first answer, probing() is true and builtIn() is empty.
        probe.refresh();
        QVERIFY(probe.probing());
        QVERIFY(!probe.builtIn()); // nothing known before the first answer
        QTRY_VERIFY_WITH_TIMEOUT(!probe.probing(), 10000);
        QCOMPARE(probe.builtIn(), std::optional<bool>(true));

        // Refresh, then switch the default to a usb sink, then refresh again: the answer kept must
        // be the one from the later refresh.
        probe.refresh();
        const auto headset = defaultNullSink(QStringLiteral("device.bus=usb"));
        QVERIFY(headset);
        probe.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!probe.probing(), 10000);
        QCOMPARE(probe.builtIn(), std::optional<bool>(false));
        QCOMPARE(answers.last(), false);
        // The first answer, from the pci sink, was still delivered.
        QCOMPARE(answers.first(), true);
        QVERIFY(pactl({QStringLiteral("unload-module"), *headset}));
        QVERIFY(pactl({QStringLiteral("unload-module"), *speakers}));
    }

    void noServerMeansNo()
    {
        // The variable stays set for the rest of the process.
        qputenv("PULSE_SERVER", "unix:/nonexistent/kq-no-pulse");
        // With no server there is no built-in output to report.
        QCOMPARE(offThread([] { return kq::isBuiltInOutput(); }), false);
        // Not known is not "a headset": the echo warning needs to tell the two apart.
        QCOMPARE(offThread([] { return kq::outputIsBuiltIn(); }), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(AudioOutputTest)
#include "AudioOutputTest.moc"
