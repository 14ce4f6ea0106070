#include "telephony/PhoneContacts.h"
#include "telephony/PhoneContactsModel.h"

#include "data/Settings.h"
#include "data/ShownText.h"
#include "platform/PictureDecoder.h"
#include "telephony/ColleagueContacts.h"

#include <QCollator>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include <QCoro/QCoroFuture>

namespace kq {

namespace {

constexpr qsizetype KeyLength = 10;
constexpr qsizetype ShortestKey = 6;

// The user-perceived characters of `text` that are numbers, in order.
QStringList numericCharacters(const QString& text)
{
    QStringList kept;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QString character = text.mid(start, end - start);
        start = end;
        const char32_t first = character.toUcs4().value(0);
        if (QChar::isNumber(first))
            kept << character;
    }
    return kept;
}

QStringList keyCharacters(const QString& text)
{
    QStringList kept = numericCharacters(text);
    if (kept.size() > KeyLength)
        kept = kept.mid(kept.size() - KeyLength);
    return kept;
}

// The tile of a contact's photo, made as a server picture's is.
QByteArray photoTile(const QByteArray& photo)
{
    return PictureDecoder::tile(photo);
}

} // namespace

PhoneContacts::PhoneContacts(std::shared_ptr<ContactStore> store, QObject* parent)
    : QObject(parent),
      m_store(std::make_shared<SwitchedContactStore>(
          std::move(store), Settings().boolean(QString::fromLatin1(EnabledKey), true)))
{
    m_peopleModel = new PhoneContactsModel(*this, this);
}

PhoneContacts::Loaded PhoneContacts::read(const std::shared_ptr<ContactStore>& store,
                                          const QSet<QString>& exported)
{
    Loaded result;
    result.available = store->available();
    if (!result.available)
        return result;
    Read fetched = fetch(*store, exported);
    result.people = std::move(fetched.people);
    result.numbered = fetched.numbered;
    // The photos leave the people here: they reach the views only as tiles.
    for (Person& person : result.people) {
        if (!person.thumbnail)
            continue;
        const QByteArray digest =
            QCryptographicHash::hash(*person.thumbnail, QCryptographicHash::Sha256);
        result.digests.insert(person.id, digest);
        result.photos.append({person.id, digest, std::move(*person.thumbnail)});
        person.thumbnail.reset();
    }
    return result;
}

QCoro::Task<> PhoneContacts::load()
{
    const quint64 generation = ++m_generation;
    if (!m_store->isOn()) {
        setReading(false);
        setAuthorized(false);
        setPeople({});
        setNumberedContacts(0);
        co_return;
    }
    setReading(true);
    QPointer self(this);
    std::shared_ptr<ContactStore> store = m_store;
    // The contacts the export made, as it recorded them: read before the book, so a read that
    // an export overtakes is followed by the one the export asks for.
    const QSet<QString> exported = ColleagueContacts::exportedIds();
    // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
    QFuture<Loaded> reading = QtConcurrent::run(&PhoneContacts::read, store, exported);
    Loaded loaded = co_await reading;
    if (!self || generation != m_generation)
        co_return;
    // Tiles of photos no longer read are dropped; those still read are not made again.
    QHash<QByteArray, QByteArray> kept;
    QList<Photo> missing;
    QSet<QByteArray> asked;
    for (Photo& photo : loaded.photos) {
        if (const auto it = m_tiles.constFind(photo.digest); it != m_tiles.cend())
            kept.insert(photo.digest, *it);
        else if (!asked.contains(photo.digest)) {
            asked.insert(photo.digest);
            missing.append(std::move(photo));
        }
    }
    m_tiles = std::move(kept);
    m_photoOf = loaded.digests;
    setReading(false);
    setAuthorized(loaded.available);
    setNumberedContacts(loaded.numbered);
    setPeople(withTiles(loaded.people, m_photoOf));
    if (!missing.isEmpty())
        co_await makeTiles(generation, std::move(missing));
}

QList<PhoneContacts::Person>
PhoneContacts::withTiles(QList<Person> people, const QHash<QString, QByteArray>& digests) const
{
    for (Person& person : people) {
        const auto digest = digests.constFind(person.id);
        const auto tile = digest == digests.cend() ? m_tiles.cend() : m_tiles.constFind(*digest);
        if (tile != m_tiles.cend() && !tile->isEmpty())
            person.thumbnail = *tile;
        else
            person.thumbnail.reset();
    }
    return people;
}

QCoro::Task<> PhoneContacts::makeTiles(quint64 generation, QList<Photo> photos)
{
    QPointer self(this);
    // One photo at a time: the decoder's other thread stays free for the server's pictures.
    // Each photo is decoded within the decoder's budget, however large or hostile it is.
    constexpr qint64 batchMs = 250;
    QElapsedTimer sinceShown;
    sinceShown.start();
    for (qsizetype i = 0; i < photos.size(); ++i) {
        QFuture<QByteArray> making =
            QtConcurrent::run(PictureDecoder::pool(), &photoTile, std::move(photos[i].bytes));
        const QByteArray tile = co_await making;
        if (!self || generation != m_generation)
            co_return;
        m_tiles.insert(photos[i].digest, tile);
        // Given to the people in batches: each change of the people redoes their index.
        if (i + 1 == photos.size() || sinceShown.elapsed() >= batchMs) {
            setPeople(withTiles(m_people, m_photoOf));
            sinceShown.restart();
        }
    }
}

QCoro::Task<> PhoneContacts::setEnabled(bool on)
{
    Settings().setValue(QString::fromLatin1(EnabledKey), on);
    if (m_store->isOn() != on) {
        m_store->setOn(on);
        emit enabledChanged();
    }
    co_await load();
}

void PhoneContacts::requestRead()
{
    [[maybe_unused]] auto task = requestAccess();
}

void PhoneContacts::requestEnabled(bool on)
{
    [[maybe_unused]] auto task = setEnabled(on);
}

QCoro::Task<> PhoneContacts::serviceReturned()
{
    if (m_store->isOn())
        co_await load();
}

QCoro::Task<> PhoneContacts::requestAccess()
{
    co_await load();
}

std::optional<PhoneContacts::Person> PhoneContacts::person(const QString& number) const
{
    const QStringList key = keyCharacters(number);
    if (key.size() < ShortestKey)
        return std::nullopt;
    const auto it = m_byNumber.constFind(key.join(QString()));
    if (it == m_byNumber.cend())
        return std::nullopt;
    return *it;
}

QString PhoneContacts::numberKey(const QString& text)
{
    return keyCharacters(text).join(QString());
}

std::optional<QString> PhoneContacts::name(const QString& number) const
{
    if (const std::optional<Person> found = person(number))
        return found->name;
    return std::nullopt;
}

void PhoneContacts::openPrivacySettings()
{
    emit privacySettingsRequested();
}

PhoneContacts::Read PhoneContacts::fetch(ContactStore& store, const QSet<QString>& exported)
{
    Read read;
    QList<Person>& people = read.people;
    const QList<ContactStore::Contact> contacts = store.contacts();
    people.reserve(contacts.size());
    for (const auto& contact : contacts) {
        if (contact.numbers.isEmpty())
            continue;
        ++read.numbered;
        if (exported.contains(contact.id))
            continue;
        // An address book holds what anyone typed or synced into it: shown as any text from
        // outside is.
        const QString name =
            ShownText::of(contact.fullName.isEmpty() ? contact.numbers.first() : contact.fullName);
        people.append(Person{contact.id, name, contact.numbers, contact.photo});
    }
    // The address books have no order of their own; list people as the contacts apps do. The
    // id breaks ties so that the same books always give the same owner of a shared number.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(people.begin(), people.end(), [&](const Person& a, const Person& b) {
        const int order = collator.compare(a.name, b.name);
        return order != 0 ? order < 0 : a.id < b.id;
    });
    return read;
}

void PhoneContacts::setAuthorized(bool authorized)
{
    if (m_authorized == authorized)
        return;
    m_authorized = authorized;
    emit authorizedChanged();
}

void PhoneContacts::setReading(bool reading)
{
    if (m_reading == reading)
        return;
    m_reading = reading;
    emit readingChanged();
}

void PhoneContacts::setPeople(const QList<Person>& people)
{
    // The index is rebuilt before anyone hears of the new list, so a view that re-reads on the
    // signal already finds the new owners.
    QHash<QString, Person> index;
    for (const Person& person : people) {
        for (const QString& number : person.numbers) {
            const QString key = numberKey(number);
            if (!index.contains(key)) // the first person to claim a key keeps it
                index.insert(key, person);
        }
    }
    const bool changed = m_people != people;
    m_people = people;
    m_byNumber = std::move(index);
    if (changed)
        emit peopleChanged();
}

void PhoneContacts::setNumberedContacts(int count)
{
    if (m_numberedContacts == count)
        return;
    m_numberedContacts = count;
    emit numberedContactsChanged();
}

size_t qHash(const PhoneContactsPerson& person, size_t seed)
{
    return qHashMulti(seed, person.id, person.name, person.numbers, person.thumbnail.has_value(),
                      person.thumbnail.value_or(QByteArray()));
}

} // namespace kq
