#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kq {

// The user's address books as the telephony code sees them: reading every contact with phone
// numbers, and a small save request for the contacts the colleague export keeps. Implementations
// may block; callers run them off the GUI thread. Every operation is safe to call from any thread.
class ContactStore {
public:
    // A contact as read for caller names.
    struct Contact {
        QString id;
        QString fullName;    // empty when the contact has no name
        QStringList numbers; // as entered, in the contact's order
        std::optional<QByteArray> photo;

        bool operator==(const Contact&) const = default;
    };

    // The fields the export writes. Everything else on a contact is left as it is.
    struct Card {
        QString givenName;
        QString familyName;
        QString fullName;
        QString organization;
        QStringList numbers; // replace every number of the contact
        QString numberLabel;
        std::optional<QString> workEmail; // absent: the contact ends with no e-mail address
        std::optional<QByteArray> photo;  // absent: the picture is left untouched

        bool operator==(const Card&) const = default;
    };

    // Where new contacts go: an address book and a category of the same name.
    struct Group {
        QString ref; // the store's own reference to the book
        QString name;

        bool operator==(const Group&) const = default;
    };

    enum class Lookup {
        Exists,
        Gone,    // the store says the contact no longer exists
        Unknown, // the store could not tell (service down, book unreadable, ...)
    };

    struct SaveRequest {
        struct Update {
            QString id;
            Card card;
        };
        std::vector<Update> updates;
        std::vector<Card> creates; // join `group` when it is set
        QStringList deletes;
        std::optional<Group> group;
    };

    struct SaveResult {
        std::optional<QString> error; // the store's own description of the failure
        QStringList createdIds;       // one per create, in request order, on success
    };

    virtual ~ContactStore() = default;

    // Whether the address-book service answers.
    virtual bool available() = 0;
    // Whether the user has turned the address book off for this app (it then answers nothing).
    virtual bool switchedOff() const { return false; }
    // Every contact with at least one phone number, from all address books.
    virtual QList<Contact> contacts() = 0;
    // The address book named `name` (the first the store lists), created when missing.
    virtual std::optional<Group> ensureGroup(const QString& name) = 0;
    virtual Lookup find(const QString& id) = 0;
    virtual SaveResult save(const SaveRequest& request) = 0;
};

} // namespace kq
