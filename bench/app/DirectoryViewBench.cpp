// The directory screen of the release app as a user meets it, signed in to a company of
// KQ_BENCH_COLLEAGUES colleagues (10,000 unless set) against the development PBX, a third of
// them with pictures: opening the screen from Recents, typing a name into its search field and
// deleting it again key by key (and a number, and Escape), and the directory changed on the
// server and loaded again.
//
// Each step is timed in the app from the action until the main window has drawn it and
// KQ_BENCH_SETTLE_MS after (150 ms unless set: what the step leaves for later, a picture
// decoded, counts too): the longest stretch the main thread spent away from its event loop (the
// stall; one frame is 16 ms), and the main thread's CPU time. A key goes to the search field as
// the window delivers it, so the text field, the filter, the list and its rows all do what they
// do for a user. The whole typing is timed once more as one stretch and until 3 s after its last
// key, which catches whatever the app does once the keys stop. A reload that the server answers
// with "not modified" is timed beside each changed one, as the reference.
//
// Several programs (builds before and after a change) run in turn in each round, the order
// reversed every other round. KQ_BENCH_TRACE=1 prints each step's window and figures. Run under
// scripts/with-services --dbus --keyring --x11:
//   bench_directory_view <palvox-kq> [<palvox-kq> ...] [rounds, default 2]
#include "GeneratedCompany.h"
#include "app/AppUnderBench.h"
#include "app/BenchPbx.h"

#include <QCoreApplication>
#include <QTest>
#include <QTextStream>

#include <ctime>

#include <algorithm>
#include <map>
#include <numeric>

using kq::bench::AppUnderBench;

namespace {

QTextStream out(stdout);

struct Step {
    double longestMs = -1;
    double cpuMs = -1;
};

// Each step's figures of one kind ("keystroke", "open the directory", ...), over every run.
struct Figures {
    QList<double> longest;
    QList<double> cpu;

    void add(const Step& s)
    {
        if (s.longestMs < 0)
            return;
        longest.append(s.longestMs);
        cpu.append(s.cpuMs);
    }
    static QString text(QList<double> values)
    {
        if (values.isEmpty())
            return QStringLiteral("n=0");
        std::sort(values.begin(), values.end());
        const auto at = [&](double q) {
            return values.at(qsizetype(q * double(values.size() - 1)));
        };
        return QStringLiteral("median %1, p95 %2, max %3")
            .arg(at(0.5), 0, 'f', 1)
            .arg(at(0.95), 0, 'f', 1)
            .arg(values.constLast(), 0, 'f', 1);
    }
};

// What a user types and then deletes again, one key at a time; then a number, and Escape.
QStringList keys()
{
    QStringList typed;
    const QString name = QStringLiteral("jürgen müller 4");
    for (const QChar c : name)
        typed << (c == u' ' ? QStringLiteral("Space") : QString(c));
    for (qsizetype i = 0; i < name.size(); ++i)
        typed << QStringLiteral("Backspace");
    typed << QStringLiteral("1") << QStringLiteral("0") << QStringLiteral("4")
          << QStringLiteral("2") << QStringLiteral("Escape");
    return typed;
}

double seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

class Run {
public:
    Run(AppUnderBench& app, kq::bench::BenchPbx& pbx, int settleMs)
        : m_app(app), m_pbx(pbx), m_settleMs(settleMs)
    {}

    // `act` (a command whose answer comes once its change is drawn), then the settling time.
    Step time(const QByteArray& command)
    {
        Step step;
        if (m_app.ask("stall start") != "done stall start")
            return step;
        const double started = seconds();
        const QByteArray reply = m_app.ask(command);
        if (reply != "done " + command) {
            out << "  the app did not do \"" << command << "\": \"" << reply << "\"\n";
            m_app.ask("stall stop");
            return step;
        }
        if (m_settleMs > 0)
            QTest::qWait(m_settleMs);
        const QList<QByteArray> fields = m_app.ask("stall stop").split(' ');
        if (fields.size() >= 4) {
            step.longestMs = fields[1].toDouble();
            step.cpuMs = fields[3].toDouble();
        }
        // KQ_BENCH_TRACE: each step's window (CLOCK_MONOTONIC, as `perf record -k
        // CLOCK_MONOTONIC` stamps its samples) and figures, to find it in a profile.
        if (qEnvironmentVariableIsSet("KQ_BENCH_TRACE"))
            out << "    " << command << ": " << QString::number(started, 'f', 4) << " to "
                << QString::number(seconds(), 'f', 4) << " s, stall " << step.longestMs
                << " ms, CPU " << step.cpuMs << " ms\n";
        return step;
    }

    bool ask(const QByteArray& command) { return m_app.ask(command) == "done " + command; }

    // One more user renamed on the server so as to sort first: "A 99999", "A 99998", ... (a
    // run's app starts from the directory the one before it left in its cache).
    void rename()
    {
        static int renamed = 0;
        ++renamed;
        m_pbx.pbx().company().update(
            QStringLiteral("users"), kq::bench::generatedId((renamed * 977) % 9000),
            [](QJsonObject& user) {
                user.insert(QStringLiteral("name"), QStringLiteral("A %1").arg(100000 - renamed));
            });
    }

private:
    AppUnderBench& m_app;
    kq::bench::BenchPbx& m_pbx;
    int m_settleMs;
};

std::map<QString, Figures> runOnce(const QString& program, kq::bench::BenchPbx& pbx, int settleMs,
                                   int idleMs)
{
    std::map<QString, Figures> figures;
    kq::bench::BenchPbx::showSection(QStringLiteral("recents"));
    AppUnderBench app;
    if (!app.startSignedIn(program, out))
        return figures;
    QTest::qWait(idleMs);
    Run run(app, pbx, settleMs);
    // Opening the screen from Recents, each time after the app has settled there.
    for (int i = 0; i < 5; ++i) {
        if (!run.ask("section recents"))
            return figures;
        QTest::qWait(3000);
        figures["open the directory"].add(run.time("section directory"));
    }
    QTest::qWait(3000);
    if (!run.ask("focus searchField"))
        return figures;
    // Typing, each key timed, then the whole of it once more with what follows it.
    const QStringList typed = keys();
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString& key : typed) {
            const Step step = run.time("key " + key.toUtf8());
            figures[key == QLatin1String("Backspace") ? "keystroke: backspace"
                    : key == QLatin1String("Escape")  ? "keystroke: escape"
                                                      : "keystroke: letter or digit"]
                .add(step);
            figures["keystroke: any"].add(step);
        }
        QTest::qWait(3000);
    }
    if (app.ask("stall start") == "done stall start") {
        for (const QString& key : typed) {
            run.ask("key " + key.toUtf8());
            QTest::qWait(120);
        }
        QTest::qWait(3000);
        const QList<QByteArray> fields = app.ask("stall stop").split(' ');
        if (fields.size() >= 4)
            figures["typing as a whole, 3 s after"].add(
                {fields[1].toDouble(), fields[3].toDouble()});
    }
    // The directory changed on the server, beside a reload answered "not modified".
    for (int round = 0; round < 6; ++round) {
        run.rename();
        figures["directory changed, reloaded"].add(run.time("reload directory"));
        QTest::qWait(2000);
        figures["directory unchanged, reloaded (reference)"].add(run.time("reload directory"));
        QTest::qWait(2000);
    }
    const kq::bench::MallocMemory malloc = app.mallocMemory();
    figures["memory at the end: RSS MB"].add({kq::bench::readSmaps(app.pid()).rss, malloc.used});
    app.stop();
    return figures;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const auto given = kq::bench::programsAndRounds(QCoreApplication::arguments(), 2);
    const QStringList& programs = given.first;
    const int rounds = given.second;
    if (programs.isEmpty()) {
        out << "usage: bench_directory_view <palvox-kq> [<palvox-kq> ...] [rounds]\n";
        return 2;
    }
    const int colleagues = kq::bench::envMs("KQ_BENCH_COLLEAGUES", 10000);
    const int settleMs = qEnvironmentVariableIsSet("KQ_BENCH_SETTLE_MS")
                             ? qEnvironmentVariableIntValue("KQ_BENCH_SETTLE_MS")
                             : 150;
    const int idleMs = kq::bench::envMs("KQ_BENCH_IDLE_MS", 5000);
    kq::bench::BenchPbx pbx;
    if (!pbx.start({.company = kq::bench::generatedCompany(colleagues)}))
        return out << pbx.error() << "\n", 1;
    out << "the directory screen in the app, " << colleagues << " colleagues, " << rounds
        << " rounds; each step timed until drawn and " << settleMs << " ms after: longest stall "
        << "and main-thread CPU, ms (the memory row: RSS and malloc in use, MB)\n";
    std::map<QString, std::map<QString, Figures>> all;
    for (int round = 1; round <= rounds; ++round) {
        for (const QString& program : kq::bench::inTurn(programs, round)) {
            out << "round " << round << ": " << program << "\n";
            out.flush();
            for (const auto& [step, figures] : runOnce(program, pbx, settleMs, idleMs)) {
                Figures& kept = all[program][step];
                kept.longest += figures.longest;
                kept.cpu += figures.cpu;
                out << "  " << qSetFieldWidth(44) << Qt::left << step << qSetFieldWidth(0)
                    << "stall " << Figures::text(figures.longest) << "; CPU "
                    << Figures::text(figures.cpu) << "\n";
            }
            out.flush();
        }
    }
    out << "all rounds\n";
    for (const QString& program : programs) {
        out << program << "\n";
        for (const auto& [step, figures] : all[program])
            out << "  " << qSetFieldWidth(44) << Qt::left << step << qSetFieldWidth(0) << "stall "
                << Figures::text(figures.longest) << "; CPU " << Figures::text(figures.cpu) << "\n";
    }
    return 0;
}
