// Start-up cost of the release app: the time from launch to the main window's first frame and
// the memory after 10 s idle, signed in against the development dashboard and its SIP edge (the
// phone registered, the live feed connected, the lists loaded), with Qt Quick's software
// renderer and with the default one. A bare Qt Quick window started the same way runs beside
// it in the same run; compare the ratios. Run under scripts/with-services --dbus --keyring --x11.
//
//   bench_startup <palvox-kq> <bench_bare_window> [runs]
#include "SipEdge.h"
#include "data/API.h"
#include "data/Settings.h"
#include "devpbx/DevPbx.h"
#include "platform/Keychain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTest>
#include <QTextStream>
#include <QUuid>

#include <algorithm>

namespace {

QTextStream out(stdout);

struct Sample {
    double firstFrameMs = -1;
    double rssMb = -1;
    double pssMb = -1;
};

// Rss and Pss from /proc/<pid>/smaps_rollup, in MB.
void readMemory(qint64 pid, Sample& sample)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0] == "Rss:")
            sample.rssMb = parts[1].toDouble() / 1024;
        else if (parts[0] == "Pss:")
            sample.pssMb = parts[1].toDouble() / 1024;
    }
}

Sample launch(const QString& program, bool software, int idleMs)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PALVOX_KQ_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    if (software)
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    else
        env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    Sample sample;
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return sample;
    QByteArray seen;
    while (!seen.contains("first-frame") && clock.elapsed() < 30000) {
        process.waitForReadyRead(100);
        seen += process.readAllStandardOutput();
    }
    if (seen.contains("first-frame"))
        sample.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    QTest::qWait(idleMs);
    readMemory(process.processId(), sample);
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
    return sample;
}

double median(QList<double> values)
{
    values.removeIf([](double v) { return v < 0; });
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        out << "usage: bench_startup <palvox-kq> <bench_bare_window> [runs]\n";
        return 2;
    }
    const int runs = args.size() > 3 ? args.at(3).toInt() : 5;
    const int idleMs = qEnvironmentVariableIntValue("KQ_BENCH_IDLE_MS") > 0
                           ? qEnvironmentVariableIntValue("KQ_BENCH_IDLE_MS")
                           : 10000;

    // The development dashboard and SIP edge, with a sign-in kept from an earlier run.
    const QString password = QUuid::createUuid().toString(QUuid::Id128).left(16);
    kq::devpbx::SipEdge edge({{QStringLiteral("1001"), password}});
    if (!edge.start()) {
        out << "SIP edge: " << edge.error() << "\n";
        return 1;
    }
    kq::devpbx::DevPbx pbx;
    if (!pbx.start(QStringLiteral("/dash"))) {
        out << "the development dashboard did not start\n";
        return 1;
    }
    QJsonObject sip = pbx.company().data().value(QStringLiteral("sip")).toObject();
    sip.insert(QStringLiteral("username"), QStringLiteral("1001"));
    sip.insert(QStringLiteral("password"), password);
    sip.insert(QStringLiteral("edge"),
               QJsonArray{QJsonObject{{"host", edge.host()},
                                      {"port", edge.port(kq::devpbx::SipEdge::Transport::Tcp)},
                                      {"transport", "tcp"}}});
    pbx.company().data().insert(QStringLiteral("sip"), sip);
    kq::Settings().setValue(QStringLiteral("kq.server"), pbx.serverUrl().toString());
    if (!kq::Keychain::set(kq::API::keychainService, pbx.serverUrl().toString(),
                           pbx.oauth().grantRefreshToken())) {
        out << "no keyring: run under scripts/with-services --dbus --keyring --x11\n";
        return 1;
    }

    out << "start-up, median of " << runs << " runs, idle " << idleMs / 1000.0 << " s\n";
    out << "renderer  program       first frame ms   RSS MB   PSS MB\n";
    for (const bool software : {true, false}) {
        for (const auto& [name, program] :
             {std::pair(QStringLiteral("bare window"), args.at(2)),
              std::pair(QStringLiteral("palvox KQ"), args.at(1))}) {
            QList<double> frames, rss, pss;
            for (int i = 0; i < runs; ++i) {
                const Sample s = launch(program, software, idleMs);
                frames.append(s.firstFrameMs);
                rss.append(s.rssMb);
                pss.append(s.pssMb);
                // Each app run's live feed is gone before the next starts.
                QTest::qWait(500);
            }
            out << (software ? "software  " : "default   ") << qSetFieldWidth(12) << Qt::left
                << name << qSetFieldWidth(0) << "  " << qSetFieldWidth(15) << Qt::right
                << median(frames) << qSetFieldWidth(9) << median(rss) << median(pss)
                << qSetFieldWidth(0) << Qt::left << "\n";
            out.flush();
        }
    }
    return 0;
}
