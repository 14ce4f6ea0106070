// The conference view of the call window with a roster of N participants from the live feed: on
// the GUI thread, the time to make the view and draw its first frame, then for one participant
// joining and one leaving, each from the frame's arrival (decoded beforehand, as the feed decodes
// on the pool) until the view's frame is drawn in an offscreen window (software renderer); and
// the process's memory after them. A view with three participants is made and drawn first, so
// that what any first view costs once is not counted. Each size runs in a process of its own, so
// its memory is its own. "feed" gives the roster as Live keeps it from the frames; "view alone"
// gives the view the whole roster directly, past any bound the feed keeps.
//
//   bench_conference_view [sizes, 100 1000 3000 10000] [--rounds R, 20] [--budget seconds, 30]
#include "ShownDirectory.h"
#include "data/JsonReader.h"
#include "live/DecodedFrame.h"
#include "live/Live.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTextStream>

#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Palvox_Ui_CallPlugin)

using namespace kq;

namespace {

QTextStream out(stdout);

const QString conferenceId = QStringLiteral("conf-b");

qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// VmRSS and VmHWM of this process, in MiB.
std::pair<double, double> memory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {0, 0};
    double rss = 0;
    double peak = 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[0] == "VmRSS:")
            rss = fields[1].toDouble() / 1024;
        else if (fields.size() >= 2 && fields[0] == "VmHWM:")
            peak = fields[1].toDouble() / 1024;
    }
    return {rss, peak};
}

// A participant as the feed sends one: outside callers and colleagues, some talking or muted,
// each with a line quality, joined one second after another.
QJsonObject participant(int i)
{
    static const QStringList names{"Änna Lindqvist", "Ben Okafor",   "Chloé Dubois",
                                   "Jürgen Müller",  "Zoë Nakamura", "Åsa Sigurðsson"};
    static const char* levels[] = {"good", "fair", "poor"};
    QJsonObject party{{"number", QString::number(100000 + i)}};
    if (i % 4)
        party.insert("name", names.at(i % names.size()) + QStringLiteral(" %1").arg(i));
    if (i % 2)
        party.insert("userId", QStringLiteral("u-%1").arg(i));
    return {{"id", QStringLiteral("p-%1").arg(i)},
            {"party", party},
            {"joinedAt",
             QDateTime(QDate(2026, 12, 15), QTime(9, 0), Qt::UTC).addSecs(i).toString(Qt::ISODate)},
            {"muted", i % 7 == 0},
            {"talking", i % 11 == 0},
            {"quality", QJsonObject{{"level", levels[i % 3]}}}};
}

QJsonObject conference(int size)
{
    QJsonArray participants;
    for (int i = 0; i < size; ++i)
        participants.append(participant(i));
    return {{"id", conferenceId},
            {"locked", false},
            {"hostUserId", "u-1"},
            {"participants", participants}};
}

live::DecodedFrame decoded(const char* type, const QJsonObject& data)
{
    const QJsonObject frame{
        {"type", type}, {"topic", QStringLiteral("conference:") + conferenceId}, {"data", data}};
    return live::DecodedFrame::decode(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

QCoro::Task<Live::Connection> noConnection(std::chrono::seconds)
{
    throw std::runtime_error("the bench has no feed connection");
    co_return {};
}

struct Figures {
    std::vector<double> ms;
    void add(qint64 ns) { ms.push_back(double(ns) / 1e6); }
    QString text()
    {
        if (ms.empty())
            return QStringLiteral("none");
        std::sort(ms.begin(), ms.end());
        return QStringLiteral("median %1 ms, max %2 ms (n=%3)")
            .arg(ms[ms.size() / 2], 0, 'f', 2)
            .arg(ms.back(), 0, 'f', 2)
            .arg(ms.size());
    }
};

// One roster size in this process.
int measure(int size, bool alone, int rounds, double budget)
{
    bench::ScreenSetting screen;
    QQuickView window;
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent stage(window.engine());
    stage.setData("import QtQuick\nItem {}", QUrl());
    window.setContent(QUrl(), &stage, stage.create());
    window.resize(380, 720);
    window.show();
    if (!bench::nextFrame(window)) {
        out << "no first frame\n";
        return 1;
    }

    Live live(&noConnection);
    QQmlComponent viewComponent(
        window.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Palvox/Ui/Call/ConferenceView.qml")));
    if (viewComponent.isError()) {
        out << viewComponent.errorString() << "\n";
        return 1;
    }
    // Made once beforehand, so that loading the types and the fonts' first glyphs are not
    // counted as the roster's.
    {
        std::unique_ptr<QObject> warm(viewComponent.createWithInitialProperties(
            {{"conference", QVariant::fromValue(live::Conference::read(JsonReader(conference(3))))},
             {"width", 340},
             {"meId", "u-1"},
             {"isHost", true}}));
        qobject_cast<QQuickItem*>(warm.get())->setParentItem(window.rootObject());
        bench::nextFrame(window);
    }
    bench::nextFrame(window);

    QQuickItem* view = nullptr;
    // What the call window's binding to Live.conference does.
    QObject::connect(&live, &Live::conferenceChanged, [&] {
        if (view)
            view->setProperty("conference", QVariant::fromValue(live.conferenceOrDefault()));
    });

    live::DecodedFrame snapshot = decoded("snapshot", conference(size));
    QVariant roster;
    if (alone) {
        // Past the feed: the view is given every participant.
        live::Conference all = live::Conference::read(JsonReader(conference(0)));
        for (int i = 0; i < size; ++i)
            all.participants.append(live::Participant::read(JsonReader(participant(i))));
        roster = QVariant::fromValue(all);
    }

    QElapsedTimer clock;
    clock.start();
    qint64 cpu = threadCpuNanoseconds();
    if (!alone) {
        live.handle(snapshot, nullptr);
        roster = QVariant::fromValue(live.conferenceOrDefault());
    }
    view = qobject_cast<QQuickItem*>(viewComponent.createWithInitialProperties(
        {{"conference", roster}, {"width", 340}, {"meId", "u-1"}, {"isHost", true}}));
    view->setParentItem(window.rootObject());
    bench::nextFrame(window);
    const qint64 madeWall = clock.nsecsElapsed();
    const qint64 madeCpu = threadCpuNanoseconds() - cpu;
    const int kept = view->property("count").toInt();

    Figures joinWall, joinCpu, leaveWall, leaveCpu;
    QElapsedTimer spent;
    spent.start();
    // Each round one of the first to join leaves (a tile in sight goes, the others move up) and
    // a newcomer joins (at the end, out of sight), so a full roster takes the newcomer too.
    live::Conference current = roster.value<live::Conference>();
    for (int round = 0; round < rounds && (round == 0 || spent.elapsed() < budget * 1000);
         ++round) {
        const QString leaving = QStringLiteral("p-%1").arg(round + 2);
        const int newcomer = size + round;
        live::DecodedFrame leave = decoded("delta", {{"op", "leave"}, {"id", leaving}});
        live::DecodedFrame join =
            decoded("delta", {{"op", "join"}, {"participant", participant(newcomer)}});
        for (const bool joining : {false, true}) {
            QVariant next;
            if (alone) {
                if (joining)
                    current.participants.append(
                        live::Participant::read(JsonReader(participant(newcomer))));
                else
                    current.participants.removeIf(
                        [&](const live::Participant& p) { return p.id == leaving; });
                next = QVariant::fromValue(current);
            }
            clock.restart();
            cpu = threadCpuNanoseconds();
            if (alone)
                view->setProperty("conference", next);
            else
                live.handle(joining ? join : leave, nullptr);
            bench::nextFrame(window);
            (joining ? joinWall : leaveWall).add(clock.nsecsElapsed());
            (joining ? joinCpu : leaveCpu).add(threadCpuNanoseconds() - cpu);
        }
    }
    const int after = view->property("count").toInt();
    const auto [rss, peak] = memory();
    out << QStringLiteral("%1 N=%2 (%3 kept): view made %4 ms (GUI CPU %5 ms)\n")
               .arg(alone ? QStringLiteral("view alone") : QStringLiteral("feed"))
               .arg(size)
               .arg(kept)
               .arg(double(madeWall) / 1e6, 0, 'f', 1)
               .arg(double(madeCpu) / 1e6, 0, 'f', 1);
    out << "  join to frame: " << joinWall.text() << "; GUI CPU " << joinCpu.text() << "\n";
    out << "  leave to frame: " << leaveWall.text() << "; GUI CPU " << leaveCpu.text() << "\n";
    if (after != kept)
        out << "  the roster ended with " << after << " rather than " << kept << "\n";
    out << QStringLiteral("  RSS %1 MiB, peak %2 MiB\n").arg(rss, 0, 'f', 0).arg(peak, 0, 'f', 0);
    out.flush();
    delete view;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::offscreenUnlessAsked();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("sizes"), QStringLiteral("roster sizes"));
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("joins and leaves"),
                      QStringLiteral("R"), QStringLiteral("20")});
    parser.addOption({QStringLiteral("budget"), QStringLiteral("seconds of rounds per size"),
                      QStringLiteral("s"), QStringLiteral("30")});
    parser.addOption({QStringLiteral("one"), QStringLiteral("(internal) one size, this process"),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("alone"), QStringLiteral("(internal) the view alone")});
    parser.process(app);
    const int rounds = parser.value(QStringLiteral("rounds")).toInt();
    const double budget = parser.value(QStringLiteral("budget")).toDouble();
    if (parser.isSet(QStringLiteral("one")))
        return measure(parser.value(QStringLiteral("one")).toInt(),
                       parser.isSet(QStringLiteral("alone")), rounds, budget);

    QStringList sizes = parser.positionalArguments();
    if (sizes.isEmpty())
        sizes = {"100", "1000", "3000", "10000"};
    for (const QString& size : sizes)
        for (const bool alone : {false, true}) {
            QStringList arguments{"--one",    size,
                                  "--rounds", QString::number(rounds),
                                  "--budget", QString::number(budget)};
            if (alone)
                arguments << "--alone";
            QProcess one;
            one.setProcessChannelMode(QProcess::ForwardedChannels);
            one.start(QCoreApplication::applicationFilePath(), arguments);
            one.waitForFinished(-1);
        }
    return 0;
}
