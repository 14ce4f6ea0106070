#pragma once

#include "platform/ContactStore.h"
#include "telephony/CallerNames.h"
#include "telephony/SwitchedContactStore.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace kq {

// A contact from the user's address books (PhoneContacts::Person). moc cannot see gadgets
// nested in a QObject, so it lives at namespace level.
struct PhoneContactsPerson {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QStringList numbers MEMBER numbers)
    Q_PROPERTY(QByteArray thumbnail READ thumbnailBytes)
    Q_PROPERTY(bool hasThumbnail READ hasThumbnail)

public:
    QString id;
    QString name;
    QStringList numbers; // as entered, never empty
    // The contact's photo as a small PNG tile made away from the GUI thread (see
    // PictureDecoder::tile); absent until it is made, and when the photo is no picture.
    std::optional<QByteArray> thumbnail;

    QByteArray thumbnailBytes() const { return thumbnail.value_or(QByteArray()); }
    bool hasThumbnail() const { return thumbnail.has_value(); }
    bool operator==(const PhoneContactsPerson&) const = default;
};

// The people of the user's address books that have phone numbers, and the answer to "whose
// number is this?" for naming callers. Lives on the main thread; reading runs on a worker.
//
// The user's setting "contacts.addressBook" (on unless turned off) decides whether the address
// book is used at all: while it is off nothing reads it, neither here nor in the colleague
// export that shares store(), and the people are dropped.
class PhoneContacts : public QObject, public CallerNames {
    Q_OBJECT
    // The address book is read: the setting is on and the service answered the last read.
    Q_PROPERTY(bool authorized READ authorized NOTIFY authorizedChanged)
    // The user's setting.
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    // A read of the address book is under way.
    Q_PROPERTY(bool reading READ reading NOTIFY readingChanged)
    Q_PROPERTY(QList<kq::PhoneContactsPerson> people READ people NOTIFY peopleChanged)
    // The same people as a list model (a PhoneContactsModel) for the views.
    Q_PROPERTY(QAbstractListModel* peopleModel READ peopleModel CONSTANT)

public:
    using Person = PhoneContactsPerson;

    static constexpr char EnabledKey[] = "contacts.addressBook";

    explicit PhoneContacts(std::shared_ptr<ContactStore> store, QObject* parent = nullptr);

    // The address book as the setting lets the app use it; the colleague export writes here.
    std::shared_ptr<ContactStore> store() const { return m_store; }

    bool authorized() const { return m_authorized; }
    bool enabled() const { return m_store->isOn(); }
    bool reading() const { return m_reading; }
    const QList<Person>& people() const { return m_people; }
    QAbstractListModel* peopleModel() const { return m_peopleModel; }

    // Checks that the address-book service answers and, when it does, reads all people. With
    // the setting off it only drops them. The latest load or switch has the last word: a read
    // that a later one overtook is thrown away.
    QCoro::Task<> load();
    // Stores the setting; on reads the address book, off drops the people.
    QCoro::Task<> setEnabled(bool on);
    // For the settings' switch.
    Q_INVOKABLE void requestEnabled(bool on);
    // The address-book service took its name on the bus again: read anew when the setting is on.
    QCoro::Task<> serviceReturned();
    // There is no permission prompt here: asking again means checking the service again.
    QCoro::Task<> requestAccess();
    // For the directory's "Show contacts": requestAccess(), started and left to run.
    Q_INVOKABLE void requestRead();

    // The person that owns `number`, matched on the last ten digits; none for keys under six.
    std::optional<Person> person(const QString& number) const;
    // The numeric characters of `text` (of any script, as they are), at most the last ten.
    static QString numberKey(const QString& text);

    // The name of the person that owns `number`, for naming callers.
    std::optional<QString> name(const QString& number) const override;

    // Asks the app to open its own settings window (privacySettingsRequested).
    Q_INVOKABLE void openPrivacySettings();

    // Reads every contact with a number, sorted by name as the contacts apps show them.
    static QList<Person> fetch(ContactStore& store);

signals:
    void authorizedChanged();
    void enabledChanged();
    void readingChanged();
    void peopleChanged();
    void privacySettingsRequested();

private:
    // A photo read from the address book, on its way to a tile.
    struct Photo {
        QString person;
        QByteArray digest;
        QByteArray bytes;
    };
    // What a load reads on a worker: the people without their photos, and the photos.
    struct Loaded {
        bool available = false;
        QList<Person> people;
        QHash<QString, QByteArray> digests; // of each person's photo
        QList<Photo> photos;
    };
    static Loaded read(const std::shared_ptr<ContactStore>& store);
    // The photos' tiles for the people read by the load of `generation`, made one at a time on
    // the decoder's threads and given to the people in batches as they come.
    QCoro::Task<> makeTiles(quint64 generation, QList<Photo> photos);
    // The people with the tiles at hand for their photos.
    QList<Person> withTiles(QList<Person> people, const QHash<QString, QByteArray>& digests) const;

    void setAuthorized(bool authorized);
    void setReading(bool reading);
    void setPeople(const QList<Person>& people);

    std::shared_ptr<SwitchedContactStore> m_store;
    QAbstractListModel* m_peopleModel = nullptr; // a child
    bool m_authorized = false;
    bool m_reading = false;
    quint64 m_generation = 0; // of the latest load
    QList<Person> m_people;
    QHash<QString, Person> m_byNumber;
    // Tiles made of photos, by the photo's digest (empty: no picture), so that a photo read
    // again is not decoded again; and each person's photo digest.
    QHash<QByteArray, QByteArray> m_tiles;
    QHash<QString, QByteArray> m_photoOf;
};

size_t qHash(const PhoneContactsPerson& person, size_t seed = 0);

} // namespace kq
