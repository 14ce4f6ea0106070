// Speed of the directory paths the screens and the caller-name look-up use, over a generated
// company of 10,000 colleagues served by the in-process development dashboard: the load (request,
// decoding, index, desktop-search copy), colleague(number) per call, and the name search per
// keystroke. The scan the look-up replaced runs beside it, for the ratio.
#include "data/API.h"
#include "data/DirectoryCache.h"
#include "devpbx/DevPbx.h"
#include "fakes/SignedInDevPbx.h"
#include "session/DirectoryStore.h"
#include "session/SessionScope.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTextStream>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <numeric>

namespace {

QTextStream out(stdout);

class BenchScope final : public kq::SessionScope {
public:
    explicit BenchScope(kq::API* api) : m_api(api) {}
    kq::API* api() const override { return m_api; }
    quint64 generation() const override { return 1; }
    std::optional<kq::Me> me() const override { return std::nullopt; }
    void signedOutByServer() override {}

private:
    kq::API* m_api;
};

QString numberOf(int i)
{
    return QStringLiteral("+49 (30) %1-%2")
        .arg(i / 1000, 4, 10, QLatin1Char('0'))
        .arg(i % 1000, 3, 10, QLatin1Char('0'));
}

QJsonArray users(int count)
{
    static const QStringList first{"Änna", "Ben", "Chloé", "Jürgen",
                                   "Zoë",  "Åsa", "José",  "Łukasz"};
    static const QStringList last{"Lindqvist", "Okafor",   "Dubois",
                                  "Müller",    "Nakamura", "Sigurðsson"};
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        QJsonObject user{{"id", QStringLiteral("u-%1").arg(i)},
                         {"name", QStringLiteral("%1 %2 %3")
                                      .arg(first.at(i % first.size()), last.at(i % last.size()))
                                      .arg(i)},
                         {"extension", QString::number(10000 + i)}};
        if (i % 2 == 0)
            user.insert(QStringLiteral("numbers"),
                        QJsonArray{numberOf(i),
                                   QStringLiteral("+1 555 %1").arg(i, 7, 10, QLatin1Char('0'))});
        list.append(user);
    }
    return list;
}

// The look-up as a scan: every user in order, every number's key computed again.
std::optional<QString> scan(const kq::Directory& directory, const QString& number)
{
    const QString key = kq::DirectoryStore::numberKey(number);
    for (const kq::Directory::Entry& user : directory.users) {
        if (user.extension_ == number)
            return user.name;
        if (key.size() >= kq::DirectoryStore::minimumKeyLength)
            for (const QString& n : user.numbers.value_or(QStringList()))
                if (kq::DirectoryStore::numberKey(n) == key)
                    return user.name;
    }
    return std::nullopt;
}

struct Timing {
    double meanUs = 0;
    double p99Us = 0;
    double maxUs = 0;
};

template <class F> Timing time(const QStringList& inputs, F&& f)
{
    QElapsedTimer timer;
    QList<qint64> ns;
    ns.reserve(inputs.size());
    for (const QString& input : inputs) {
        timer.start();
        f(input);
        ns.append(timer.nsecsElapsed());
    }
    std::sort(ns.begin(), ns.end());
    Timing t;
    t.meanUs = double(std::accumulate(ns.begin(), ns.end(), qint64(0))) / ns.size() / 1000.0;
    t.p99Us = ns.at(ns.size() * 99 / 100) / 1000.0;
    t.maxUs = ns.constLast() / 1000.0;
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const int count = 10000;

    kq::fakes::SignedInDevPbx signedIn;
    if (!signedIn.start())
        return 1;
    signedIn.pbx->company().data().insert(QStringLiteral("users"), users(count));
    BenchScope scope(signedIn.api.get());
    kq::DirectoryStore store(scope);

    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(store.load());
    out << "directory of " << store.directory()->users.size()
        << " users: load (request, decode, index, copy) " << timer.elapsed() << " ms\n";

    // Callers as telephony and the rows ask: extensions, numbers written another way, misses.
    QStringList callers;
    for (int i = 0; i < 3000; ++i) {
        const int user = (i * 7919) % count;
        callers << QString::number(10000 + user)
                << QStringLiteral("0049 30 %1 %2")
                       .arg(user / 1000, 4, 10, QLatin1Char('0'))
                       .arg(user % 1000, 3, 10, QLatin1Char('0'))
                << QStringLiteral("+44 20 7946 %1").arg(i, 4, 10, QLatin1Char('0'));
    }
    int found = 0;
    const Timing lookup =
        time(callers, [&](const QString& n) { found += store.colleagueName(n).has_value(); });
    int scanned = 0;
    const Timing linear = time(callers.mid(0, 600), [&](const QString& n) {
        scanned += scan(*store.directory(), n).has_value();
    });
    out << "colleagueName(number): mean " << lookup.meanUs << " us, p99 " << lookup.p99Us
        << " us, max " << lookup.maxUs << " us (" << found << " of " << callers.size()
        << " found); the scan it replaced: mean " << linear.meanUs << " us, max " << linear.maxUs
        << " us; scan/index " << linear.meanUs / lookup.meanUs << "\n";

    // Typing a name, one keystroke at a time, then deleting it again.
    const QString typed = QStringLiteral("jurgen muller 4");
    QStringList keystrokes;
    for (qsizetype i = 1; i <= typed.size(); ++i)
        keystrokes << typed.left(i);
    for (qsizetype i = typed.size() - 1; i >= 1; --i)
        keystrokes << typed.left(i);
    qsizetype matches = 0;
    const Timing search =
        time(keystrokes, [&](const QString& text) { matches += store.usersMatching(text).size(); });
    out << "usersMatching per keystroke: mean " << search.meanUs / 1000.0 << " ms, p99 "
        << search.p99Us / 1000.0 << " ms, max " << search.maxUs / 1000.0 << " ms over "
        << keystrokes.size() << " keystrokes (" << matches << " rows)\n";
    out.flush();
    kq::DirectoryCache::clear();
    return 0;
}
