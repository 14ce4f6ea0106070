// Typing into the directory search over 10,000 colleagues while their presence changes 100 times
// a second: the time per keystroke and per presence change, first in the shared filter model
// alone, then with the directory screen drawing each change in an offscreen window (software
// renderer), from the change until its frame is on screen. Before that, what opening one more
// filtered view costs on the GUI thread: a filter sorting its own directory (as each did before
// the order was shared) beside one reading the order another filter already worked out. With the
// view, each keystroke, the field emptied at once and a changed directory (one colleague renamed,
// as after a reload) are also measured in the main thread's CPU time and its longest stall.
// Colleagues have pictures (a few dozen distinct ones, at hand in the picture cache as the
// session keeps them: 256-pixel PNG tiles), so each row a keystroke brings looks its picture up.
#include "PictureSource.h"
#include "Services.h"
#include "Theme.h"
#include "live/PresenceModel.h"
#include "session/ContactFilter.h"
#include "session/DirectoryFilter.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSGRendererInterface>
#include <QTextStream>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <numeric>
#include <vector>

Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_BrowsePlugin)

namespace {

QTextStream out(stdout);
constexpr int colleagues = 10000;
constexpr int distinctPictures = 61;

// Every picture at hand, as the session's cache answers for a picture it holds.
class HeldPictures final : public kq::PictureSource {
public:
    HeldPictures()
    {
        for (int i = 0; i < distinctPictures; ++i) {
            QImage tile(256, 256, QImage::Format_ARGB32);
            QPainter painter(&tile);
            QLinearGradient gradient(0, 0, 256, 256);
            gradient.setColorAt(0, QColor::fromHsv(i * 360 / distinctPictures, 120, 230));
            gradient.setColorAt(1, QColor::fromHsv((i * 97) % 360, 160, 120));
            painter.fillRect(tile.rect(), gradient);
            painter.setBrush(QColor::fromHsv((i * 53) % 360, 90, 70));
            painter.drawEllipse(QPoint(128, 100), 50 + i % 7, 50);
            painter.drawEllipse(QPoint(128, 280), 110, 100 + i % 11);
            painter.end();
            QBuffer buffer(&m_bytes[i]);
            buffer.open(QIODevice::WriteOnly);
            tile.save(&buffer, "PNG");
        }
    }
    Answer picture(const QString& url, const QString&) override
    {
        return {m_bytes[url.section(u'-', 1).toInt() % distinctPictures], false};
    }

private:
    QByteArray m_bytes[distinctPictures];
};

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
    void add(qint64 ns) { ms.push_back(ns / 1e6); }
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }
    QString text()
    {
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

// Waits for the next frame the window puts on screen; false after a second without one.
bool nextFrame(QQuickWindow& window)
{
    QEventLoop loop;
    bool swapped = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        swapped = true;
        loop.quit();
    });
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    window.requestUpdate();
    loop.exec();
    QObject::disconnect(connection);
    return swapped;
}

int withView()
{
    kq::live::PresenceModel presence;
    presence.setAll(everyoneIdle());
    kq::DirectoryFilter filter;
    filter.setPresence(&presence);
    filter.setDirectory(company());
    kq::ContactFilter contacts;

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{"entries", QVariant::fromValue(&filter)},
                               {"contacts", QVariant::fromValue(&contacts)},
                               {"hasDirectory", true},
                               {"loadError", QString()},
                               {"contactsAuthorized", true},
                               {"contactsEnabled", true}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Palvox/Ui/Browse/DirectoryView.qml")));
    if (view.status() != QQuickView::Ready) {
        out << "view: the directory screen did not load\n";
        return 1;
    }
    view.resize(480, 720);
    view.show();
    nextFrame(view);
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
            if (!nextFrame(view)) {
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
            nextFrame(view);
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
            nextFrame(view);
        },
        [&](int) { root->setProperty("query", QString()); });
    // A changed directory (one more colleague renamed to sort first: "A 100", "A 99", ...),
    // until the list shows the new first row.
    kq::Directory directory = company();
    measure(
        QStringLiteral("directory changed"), 20, 20,
        [&](int round) {
            directory.users[(round * 977) % colleagues].name =
                QStringLiteral("A %1").arg(100 - round);
        },
        [&](int round) {
            filter.setDirectory(directory);
            while (filter.entryAt(0).name != QStringLiteral("A %1").arg(100 - round))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
    out.flush();

    // A change of a visible row: from the change to its frame.
    root->setProperty("query", QString());
    nextFrame(view);
    for (int i = 0; i < 300; ++i) {
        const QModelIndex first = filter.index(i % 10);
        const QString user = first.data(kq::DirectoryFilter::IdRole).toString();
        timer.restart();
        presence.set(user, (i / 10) % 2 ? kq::live::Presence::Busy : kq::live::Presence::Idle);
        if (!nextFrame(view))
            continue;
        presenceFrames.add(timer.nsecsElapsed());
    }
    out << "view: visible presence change to frame: " << presenceFrames.text() << "\n";
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const std::unique_ptr<kq::Theme> theme = kq::Theme::followingDesktop();
    HeldPictures pictures;
    kq::ui::Services::install({.theme = theme.get(), .pictures = &pictures});
    openingViews();
    modelAlone();
    return withView();
}
