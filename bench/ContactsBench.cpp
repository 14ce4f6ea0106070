// Speed of the address-book paths: the caller-name index and lookup (in memory, with the same
// number of contacts as a large address book), and an export sync against the real address-book
// service (run under scripts/with-services --dbus).
#include "data/Settings.h"
#include "platform/ContactStore.h"
#include "platform/EdsContactStore.h"
#include "telephony/ColleagueContacts.h"
#include "telephony/PhoneContacts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroTask>

namespace {

// A read-only store with many people, for the index and lookup.
class ManyPeople final : public kq::ContactStore {
public:
    // Contact i gets id "i", name "Person i" and two numbers with i zero-padded, e.g. i = 42 gives
    // "+1 (555) 0000042" and "030 000042".
    explicit ManyPeople(int count)
    {
        for (int i = 0; i < count; ++i)
            m_contacts.append(
                Contact{QString::number(i),
                        QStringLiteral("Person %1").arg(i),
                        {QStringLiteral("+1 (555) %1").arg(i, 7, 10, QLatin1Char('0')),
                         QStringLiteral("030 %1").arg(i, 6, 10, QLatin1Char('0'))},
                        std::nullopt});
    }
    // Always available and read-only in effect: find never finds, ensureGroup gives no group and
    // save returns a default result.
    bool available() override { return true; }
    QList<Contact> contacts() override { return m_contacts; }
    std::optional<Group> ensureGroup(const QString&) override { return std::nullopt; }
    Lookup find(const QString&) override { return Lookup::Gone; }
    SaveResult save(const SaveRequest&) override { return {}; }

private:
    QList<Contact> m_contacts;
};

QTextStream out(stdout);

void benchLookup(int people)
{
    kq::PhoneContacts contacts(std::make_shared<ManyPeople>(people));
    QElapsedTimer timer;
    timer.start();
    // The load is awaited synchronously, so the timing covers the whole load and indexing.
    QCoro::waitFor(contacts.load());
    const qint64 loadNs = timer.nsecsElapsed();
    const int lookups = 100000;
    int found = 0;
    timer.restart();
    // Queries "555" plus i % people padded to 7 digits, the digits of contact (i % people)'s first
    // number without "+1" and punctuation; e.g. people 100, i 142 asks "5550000042". Each contact
    // is asked about repeatedly.
    for (int i = 0; i < lookups; ++i)
        found += contacts.person(QStringLiteral("555%1").arg(i % people, 7, 10, QLatin1Char('0')))
                     .has_value();
    const qint64 lookupNs = timer.nsecsElapsed();
    out << "people " << people << ": load+sort+index " << loadNs / 1000000.0 << " ms, lookup "
        << double(lookupNs) / lookups << " ns each (" << found << " found)\n";
}

void benchExport(int colleagues)
{
    auto store = std::make_shared<kq::EdsContactStore>();
    // The availability check runs on a pool thread and this thread blocks on its result. Without
    // the service the export part is skipped and main still returns 0.
    if (!QtConcurrent::run([store] { return store->available(); }).result()) {
        out << "export: no address-book service (run under scripts/with-services --dbus)\n";
        return;
    }
    QList<kq::ColleagueContacts::Colleague> list;
    for (int i = 0; i < colleagues; ++i)
        list.append({QStringLiteral("u%1").arg(i),
                     QStringLiteral("Colleague Number %1").arg(i),
                     QStringLiteral("u%1@example.com").arg(i),
                     {QStringLiteral("+1 555 %1").arg(i, 7, 10, QLatin1Char('0'))},
                     std::nullopt,
                     std::nullopt});
    // Times one apply of the list against a map from an earlier run, on a pool thread, prints any
    // error and returns the new map.
    auto run = [&](const kq::ColleagueContacts::ExportMap& map, const char* what) {
        QElapsedTimer timer;
        timer.start();
        auto result = QtConcurrent::run([&] {
                          return kq::ColleagueContacts::apply(*store, list, map);
                      }).result();
        out << "export of " << colleagues << " colleagues, " << what << ": " << timer.elapsed()
            << " ms" << (result.error ? " (failed: " + *result.error + ")" : QString()) << "\n";
        return result.map;
    };
    // The runs chain: the map from the first is passed to both later runs, and the third gets an
    // empty list.
    const auto created = run({}, "all new");
    run(created, "all updated");
    list.clear();
    run(created, "all removed");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The settings file lives in a temporary directory that is deleted when main returns.
    QTemporaryDir dir;
    kq::Settings::setFilePath(dir.filePath(QStringLiteral("kq.ini")));
    for (int people : {100, 1000, 10000})
        benchLookup(people);
    benchExport(200);
    out.flush();
    return 0;
}
