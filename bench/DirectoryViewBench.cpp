// Typing into the directory search over 10,000 colleagues (or the number given) while their
// presence changes 100 times a second: the time per keystroke and per presence change, first in
// the shared filter model alone, then with the directory screen drawing each change in an
// offscreen window (software renderer), from the change until its frame is on screen. Before that,
// what opening one more filtered view costs on the GUI thread: a filter sorting its own directory
// (as each did before the order was shared) beside one reading the order another filter already
// worked out. With the view, each keystroke, the field emptied at once and a changed directory are
// also measured in the main thread's CPU time and its longest stall. The view's directory is the
// session's: a DirectoryStore loading it from the development dashboard (on a thread of its own,
// so that serving costs the main thread nothing), so a changed directory (one colleague renamed
// on the server, then a reload) goes the whole way a user meets: the request, the answer's
// decoding, the comparison, the lists rebuilt and the rows on screen; a reload the server answers
// with "not modified" is measured beside it in the same round, as the reference.
// Colleagues have pictures (a few dozen distinct ones, at hand in the picture cache as the
// session keeps them: 256-pixel PNG tiles), so each row a keystroke brings looks its picture up.
//
//   bench_directory_view [colleagues, 10000]
#include "BenchScope.h"
#include "ShownDirectory.h"
#include "data/API.h"
#include "data/DirectoryCache.h"
#include "devpbx/DevPbx.h"
#include "fakes/MemoryKeychain.h"
#include "live/PresenceModel.h"
#include "session/ContactFilter.h"
#include "session/DirectoryFilter.h"
#include "session/DirectoryStore.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <ctime>
#include <memory>
#include <numeric>
#include <vector>

namespace {

QTextStream out(stdout);
int colleagues = 10000;
constexpr int distinctPictures = kq::bench::HeldPictures::distinct;

kq::Directory company()
{
    static const QStringList first{"Änna", "Ben", "Chloé", "Jürgen",
                                   "Zoë",  "Åsa", "José",  "Łukasz"};
    static const QStringList last{"Lindqvist", "Okafor",   "Dubois",
                                  "Müller",    "Nakamura", "Sigurðsson"};
    kq::Directory d;
    for (int i = 0; i < colleagues; ++i) {
        kq::DirectoryEntry e;
        e.id = QStringLiteral("u-%1").arg(i);
        e.name = QStringLiteral("%1 %2 %3")
                     .arg(first.at(i % first.size()), last.at((i / 8) % last.size()))
                     .arg(i);
        e.extension_ = QString::number(10000 + i);
        e.email = QStringLiteral("user%1@example.com").arg(i);
        e.avatar = kq::AvatarRef{QStringLiteral("picture-%1").arg(i % distinctPictures),
                                 QStringLiteral("v%1").arg(i % 5)};
        d.users.append(e);
    }
    for (int i = 0; i < 100; ++i) {
        kq::DirectoryEntry e;
        e.id = QStringLiteral("g-%1").arg(i);
        e.name = QStringLiteral("Group %1").arg(i);
        e.extension_ = QString::number(600 + i);
        d.groups.append(e);
    }
    return d;
}

QMap<QString, kq::live::Presence> everyoneIdle()
{
    QMap<QString, kq::live::Presence> all;
    for (int i = 0; i < colleagues; ++i)
        all.insert(QStringLiteral("u-%1").arg(i), kq::live::Presence::Idle);
    return all;
}

struct Figures {
    std::vector<double> ms;
    std::vector<double> inOrder;
    void add(qint64 ns)
    {
        ms.push_back(ns / 1e6);
        inOrder.push_back(ns / 1e6);
    }
    // Each run's figure, in the order they ran.
    QString runs() const
    {
        QStringList each;
        for (const double v : inOrder)
            each << QString::number(v, 'f', 1);
        return each.join(u' ');
    }
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }
    QString text()
    {
        if (ms.empty())
            return QStringLiteral("n=0");
        std::sort(ms.begin(), ms.end());
        const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
        return QStringLiteral("n=%1 mean %2 ms, median %3 ms, p95 %4 ms, max %5 ms")
            .arg(ms.size())
            .arg(mean, 0, 'f', 3)
            .arg(ms[ms.size() / 2], 0, 'f', 3)
            .arg(ms[ms.size() * 95 / 100], 0, 'f', 3)
            .arg(ms.back(), 0, 'f', 3);
    }
};

// What a user types and then deletes again, one keystroke at a time.
QStringList keystrokes()
{
    QStringList queries;
    const QString typed = QStringLiteral("jürgen müller 4");
    for (qsizetype i = 1; i <= typed.size(); ++i)
        queries << typed.left(i);
    for (qsizetype i = typed.size() - 1; i >= 0; --i)
        queries << typed.left(i);
    queries << QStringLiteral("10") << QStringLiteral("104") << QStringLiteral("1042") << QString();
    return queries;
}

kq::live::Presence randomPresence()
{
    return kq::live::Presence(QRandomGenerator::global()->bounded(5));
}

QString randomUser()
{
    return QStringLiteral("u-%1").arg(QRandomGenerator::global()->bounded(colleagues));
}

// Creating a filter as a view does (the whole directory, sorted by name, nothing typed), then
// typing a name's first letters into it.
void openingViews()
{
    constexpr int views = 12;
    const kq::Directory directory = company();
    QElapsedTimer timer;

    // Each filter over a directory of its own, every name new: it folds and sorts all of it.
    Figures ownOrder;
    for (int i = 0; i < views; ++i) {
        kq::Directory other = directory;
        for (kq::DirectoryEntry& user : other.users)
            user.name += QString::number(i);
        timer.start();
        kq::DirectoryFilter filter;
        filter.setDirectory(other);
        ownOrder.add(timer.nsecsElapsed());
    }
    // The same after a reload that renamed one colleague: the names that stayed keep their
    // folded text and sort keys from the listing before.
    Figures reloaded;
    for (int i = 0; i < views; ++i) {
        kq::Directory other = directory;
        other.users[(i * 977) % colleagues].name += QString::number(i);
        timer.start();
        kq::DirectoryFilter filter;
        filter.setDirectory(other);
        reloaded.add(timer.nsecsElapsed());
    }

    // Each filter over the directory the first one listed: it reads the shared order.
    kq::DirectoryFilter first;
    first.setDirectory(directory);
    Figures sharedOrder;
    std::vector<std::unique_ptr<kq::DirectoryFilter>> open;
    for (int i = 0; i < views; ++i) {
        timer.start();
        auto filter = std::make_unique<kq::DirectoryFilter>();
        filter->setDirectory(directory);
        sharedOrder.add(timer.nsecsElapsed());
        open.push_back(std::move(filter));
    }

    // Typing a prefix into one of them, one letter at a time, then clearing it.
    Figures typing;
    const QStringList prefixes{"j", "jü", "jür", "jürg", "jürge", "jürgen", "1", "10", "104", ""};
    for (int round = 0; round < 20; ++round)
        for (const QString& prefix : prefixes) {
            timer.start();
            open[std::size_t(round) % open.size()]->setQuery(prefix);
            typing.add(timer.nsecsElapsed());
        }

    const double own = ownOrder.median();
    const double shared = sharedOrder.median();
    out << "open a view, filter sorting its own " << colleagues
        << " entries (as before): " << ownOrder.text() << "\n";
    out << "open a view over a reloaded directory, one name changed: " << reloaded.text() << "\n";
    out << "open a view, filter reading the shared order: " << sharedOrder.text() << "\n";
    out << "open a view: shared order is " << QString::number(own / shared, 'f', 1)
        << "x faster than sorting per filter\n";
    out << "typed prefix over " << colleagues << " entries: " << typing.text() << "\n";
    out.flush();
}

void modelAlone()
{
    kq::live::PresenceModel presence;
    presence.setAll(everyoneIdle());
    kq::DirectoryFilter filter;
    filter.setPresence(&presence);
    // A directory equal to the one listed above but made apart from it (as after a reload):
    // compared entry by entry, not sorted again.
    const kq::Directory reloaded = company();
    QElapsedTimer timer;
    timer.start();
    filter.setDirectory(reloaded);
    out << "model: an equal directory made apart (" << colleagues
        << "): " << timer.nsecsElapsed() / 1e6 << " ms\n";

    Figures typing;
    for (int round = 0; round < 20; ++round)
        for (const QString& query : keystrokes()) {
            timer.restart();
            filter.setQuery(query);
            typing.add(timer.nsecsElapsed());
        }
    out << "model: keystroke: " << typing.text() << "\n";

    Figures changes;
    for (int i = 0; i < 10000; ++i) {
        const QString user = randomUser();
        const kq::live::Presence state = randomPresence();
        timer.restart();
        presence.set(user, state);
        changes.add(timer.nsecsElapsed());
    }
    out << "model: presence change: " << changes.text() << "\n";
    out.flush();
}

qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The main thread's CPU time and the longest gap between two turns of its event loop while
// something runs. A zero-interval timer marks the turns, but it keeps the thread busy while it
// waits: each figure comes from a pass of its own, the CPU time from one without the timer.
class MainThreadWatch {
public:
    MainThreadWatch()
    {
        m_probe.setInterval(0);
        QObject::connect(&m_probe, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start(bool probe)
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_cpu = threadCpuNanoseconds();
        if (probe)
            m_probe.start();
    }
    // CPU time and longest stall, in nanoseconds.
    std::pair<qint64, qint64> stop()
    {
        m_probe.stop();
        const qint64 now = m_clock.nsecsElapsed();
        return {threadCpuNanoseconds() - m_cpu, std::max(m_longest, now - m_last)};
    }

private:
    QTimer m_probe;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_cpu = 0;
};

// The development dashboard serving the company, on a thread of its own: what it costs to serve
// the directory is not counted on the main thread.
class Server {
public:
    explicit Server(const kq::Directory& directory)
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        run([&] {
            m_pbx = std::make_unique<kq::devpbx::DevPbx>();
            QJsonArray users;
            for (const kq::DirectoryEntry& user : directory.users)
                users.append(user.toJson());
            QJsonArray groups;
            for (const kq::DirectoryEntry& group : directory.groups)
                groups.append(group.toJson());
            m_pbx->company().data().insert(QStringLiteral("users"), users);
            m_pbx->company().data().insert(QStringLiteral("groups"), groups);
            m_pbx->company().data().insert(QStringLiteral("flows"), QJsonArray());
            m_started = m_pbx->start();
            m_url = m_pbx->serverUrl();
            m_token = m_pbx->oauth().grantRefreshToken();
        });
    }
    ~Server()
    {
        run([&] { m_pbx.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    bool started() const { return m_started; }
    QUrl url() const { return m_url; }
    QString refreshToken() const { return m_token; }
    void rename(const QString& id, const QString& name)
    {
        run([&] {
            m_pbx->company().update(QStringLiteral("users"), id, [&](QJsonObject& user) {
                user.insert(QStringLiteral("name"), name);
            });
        });
    }

private:
    template <class F> void run(F f)
    {
        QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_context;
    std::unique_ptr<kq::devpbx::DevPbx> m_pbx;
    bool m_started = false;
    QUrl m_url;
    QString m_token;
};

int withView()
{
    Server server(company());
    if (!server.started()) {
        out << "view: the development dashboard did not start\n";
        return 1;
    }
    const std::shared_ptr<kq::MemoryKeychain> keychain = kq::MemoryKeychain::install();
    kq::API api(server.url());
    keychain->set(kq::API::keychainService, api.keychainAccount(), server.refreshToken());
    kq::bench::BenchScope scope(&api);
    kq::DirectoryStore store(scope);
    QCoro::waitFor(store.load());
    if (!store.hasDirectory()) {
        out << "view: the directory did not load: " << store.errorText() << "\n";
        return 1;
    }

    kq::live::PresenceModel presence;
    presence.setAll(everyoneIdle());
    kq::DirectoryFilter filter;
    filter.setPresence(&presence);
    filter.setStore(&store);
    kq::ContactFilter contacts;

    QQuickView view;
    if (!kq::bench::showDirectory(view, filter, contacts)) {
        out << "view: the directory screen did not load\n";
        return 1;
    }
    QQuickItem* root = view.rootObject();

    // Presence at 100 per second throughout, as the feed would deliver it.
    Figures presenceFrames;
    int presenceChanges = 0;
    QTimer feed;
    feed.setInterval(10);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        presence.set(randomUser(), randomPresence());
        ++presenceChanges;
    });
    feed.start();

    QElapsedTimer timer;
    Figures typing;
    for (int round = 0; round < 5; ++round)
        for (const QString& query : keystrokes()) {
            timer.restart();
            root->setProperty("query", query);
            if (!kq::bench::nextFrame(view)) {
                out << "view: no frame after a keystroke\n";
                return 1;
            }
            typing.add(timer.nsecsElapsed());
        }
    feed.stop();
    out << "view: keystroke to frame, with presence at 100/s (" << presenceChanges
        << " changes meanwhile): " << typing.text() << "\n";

    // Each change below in the main thread's CPU time from the change until its frame is on
    // screen (to that frame, also in wall-clock time), and in the longest the event loop did not
    // turn meanwhile: rounds in turn with and without the probe. `prepare` runs before the clock.
    // Rounds that walk a list of `period` changes swap which of them are probed every other pass,
    // so that with an even period each change is timed too, not only every other one.
    MainThreadWatch watch;
    const auto measure = [&](const QString& what, int rounds, int period, auto prepare,
                             auto change) {
        Figures wall;
        Figures cpuTime;
        Figures longest;
        for (int round = 0; round < rounds; ++round) {
            const bool probe = (round + round / period) % 2;
            prepare(round);
            timer.restart();
            watch.start(probe);
            change(round);
            kq::bench::nextFrame(view);
            const auto [cpu, stall] = watch.stop();
            if (probe) {
                longest.add(stall);
            } else {
                wall.add(timer.nsecsElapsed());
                cpuTime.add(cpu);
            }
        }
        out << "view: " << what << ", to frame: " << wall.text() << "\n";
        out << "view: " << what << ", main-thread CPU: " << cpuTime.text() << "\n";
        out << "view: " << what << ", longest stall: " << longest.text() << "\n";
    };
    const QStringList queries = keystrokes();
    measure(
        QStringLiteral("keystroke without presence"), int(queries.size()) * 10, int(queries.size()),
        [](int) {},
        [&](int round) { root->setProperty("query", queries.at(round % queries.size())); });
    // The field emptied at once from a name typed in full.
    measure(
        QStringLiteral("field emptied"), 20, 20,
        [&](int) {
            root->setProperty("query", QStringLiteral("jürgen müller 4"));
            kq::bench::nextFrame(view);
        },
        [&](int) { root->setProperty("query", QString()); });
    // A changed directory: one more colleague renamed on the server to sort first ("A 100",
    // "A 99", ...) and the directory loaded again, until the list shows the new first row; beside
    // it, a reload the server answers with "not modified" (the request alone), as the reference.
    // The two take turns, so that both meet the same load on the machine.
    Figures changedCpu;
    Figures unchangedCpu;
    Figures changedWall;
    Figures changedStall;
    for (int round = 0; round < 40; ++round) {
        const bool probe = round % 4 >= 2;
        const bool changes = round % 2 == 0;
        const QString first = QStringLiteral("A %1").arg(100 - round);
        if (changes)
            server.rename(QStringLiteral("u-%1").arg((round * 977) % colleagues), first);
        timer.restart();
        watch.start(probe);
        store.reload();
        if (changes) {
            while (filter.entryAt(0).name != first)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } else {
            while (store.loading())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        kq::bench::nextFrame(view);
        const auto [cpu, stall] = watch.stop();
        if (probe) {
            if (changes)
                changedStall.add(stall);
        } else if (changes) {
            changedWall.add(timer.nsecsElapsed());
            changedCpu.add(cpu);
        } else {
            unchangedCpu.add(cpu);
        }
    }
    out << "view: directory changed on the server, reload to frame: " << changedWall.text() << "\n";
    out << "view: directory changed on the server, main-thread CPU: " << changedCpu.text()
        << "\n      per run, ms: " << changedCpu.runs() << "\n";
    out << "view: directory unchanged (not modified), main-thread CPU (reference): "
        << unchangedCpu.text() << "\n      per run, ms: " << unchangedCpu.runs() << "\n";
    out << "view: directory changed on the server, longest stall: " << changedStall.text() << "\n";
    out.flush();

    // A change of a visible row: from the change to its frame.
    root->setProperty("query", QString());
    kq::bench::nextFrame(view);
    for (int i = 0; i < 300; ++i) {
        const QModelIndex first = filter.index(i % 10);
        const QString user = first.data(kq::DirectoryFilter::IdRole).toString();
        timer.restart();
        presence.set(user, (i / 10) % 2 ? kq::live::Presence::Busy : kq::live::Presence::Idle);
        if (!kq::bench::nextFrame(view))
            continue;
        presenceFrames.add(timer.nsecsElapsed());
    }
    out << "view: visible presence change to frame: " << presenceFrames.text() << "\n";
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1)
        colleagues = std::max(1, QByteArray(argv[1]).toInt());
    kq::bench::offscreenUnlessAsked();
    QGuiApplication app(argc, argv);
    // The directory's copy on disk goes to the test folders, not the user's cache.
    QStandardPaths::setTestModeEnabled(true);
    const kq::bench::ScreenSetting setting;
    openingViews();
    modelAlone();
    const int result = withView();
    kq::DirectoryCache::clear();
    return result;
}
