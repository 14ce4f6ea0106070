/*
 * Reads and writes the user's address books through Evolution Data Server's libebook. A private
 * part holds the source registry, opened on first use, and one connected book client per
 * address-book uid, reused until the registry is reconnected; a mutex taken by every public call
 * guards this shared state across threads. Contact ids take the form "book uid/contact uid":
 * makeId builds them when reading and parseId splits them when finding, updating or deleting.
 * Writing goes through writeCard, which replaces name, numbers and e-mail and sets a photo only
 * when one is given, and save applies updates and deletions per book before adding new contacts.
 */
#include "platform/EdsContactStore.h"
#include "platform/GLibSupport.h"

#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QUrl>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libebook/libebook.h>
#include <libedataserver/libedataserver.h>
#pragma pop_macro("signals")

namespace kq {

namespace {

template <typename T> using GRef = glib::Ref<T>;
using glib::Error;

// A photo larger than this is not a thumbnail anyone wants to show, and the app's decoder
// would refuse it: skip it, inline or in a file alike.
constexpr qint64 MaxPhotoBytes = 8 * 1024 * 1024;

// The photo file's bytes if it is a regular file of at most MaxPhotoBytes: a FIFO or a device
// named by a contact is not waited for or read without end.
std::optional<QByteArray> readPhotoFile(const QString& path)
{
    // O_NONBLOCK lets open return at once on a FIFO with no writer, and the type and size are
    // checked on the opened descriptor, so the file checked is the file read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    struct stat info {};
    // Once QFile has opened the descriptor it closes it itself (AutoCloseHandle); every failure
    // before that closes it here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MaxPhotoBytes ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // Read to one byte past the bound: a file that grew meanwhile is still refused.
    QByteArray data = file.read(MaxPhotoBytes + 1);
    // An empty file counts as no photo, the same as a missing one.
    if (data.isEmpty() || data.size() > MaxPhotoBytes)
        return std::nullopt;
    return data;
}

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

std::optional<QByteArray> readPhoto(EContact* contact)
{
    // e_contact_get hands back a photo that this function frees at the end, whichever branch runs.
    auto* photo = static_cast<EContactPhoto*>(e_contact_get(contact, E_CONTACT_PHOTO));
    if (!photo)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    if (photo->type == E_CONTACT_PHOTO_TYPE_INLINED) {
        gsize length = 0;
        const guchar* data = e_contact_photo_get_inlined(photo, &length);
        // Inline photos obey the same bound as files: empty or larger than MaxPhotoBytes leaves
        // the photo absent.
        if (data && length > 0 && length <= gsize(MaxPhotoBytes))
            bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
    } else if (const gchar* uri = e_contact_photo_get_uri(photo)) {
        // The local backend keeps inline photos as files and hands back their file:// link.
        const QUrl url(QString::fromUtf8(uri));
        // Only local file links are read; any other URI leaves the photo absent.
        if (url.isLocalFile())
            bytes = readPhotoFile(url.toLocalFile());
    }
    e_contact_photo_free(photo);
    return bytes;
}

QString readFullName(EContact* contact)
{
    // FN wins when it is not blank; otherwise the name parts are trimmed and joined, so prefix
    // "Dr", given "Ada", empty additional and family "Lovelace" give "Dr Ada Lovelace".
    const QString full = QString::fromUtf8(static_cast<const char*>(
                                               e_contact_get_const(contact, E_CONTACT_FULL_NAME)))
                             .trimmed();
    if (!full.isEmpty())
        return full;
    auto* name = static_cast<EContactName*>(e_contact_get(contact, E_CONTACT_NAME));
    if (!name)
        return {};
    QStringList parts;
    for (const char* part :
         {name->prefixes, name->given, name->additional, name->family, name->suffixes}) {
        const QString text = QString::fromUtf8(part).trimmed();
        if (!text.isEmpty())
            parts << text;
    }
    e_contact_name_free(name);
    return parts.join(u' ');
}

QStringList readNumbers(EContact* contact)
{
    QStringList numbers;
    // Numbers keep the vCard's order and their text as entered; only blank ones are dropped.
    GList* attributes = e_contact_get_attributes(contact, E_CONTACT_TEL);
    for (GList* it = attributes; it; it = it->next) {
        gchar* value = e_vcard_attribute_get_value(static_cast<EVCardAttribute*>(it->data));
        const QString number = QString::fromUtf8(value);
        g_free(value);
        if (!number.trimmed().isEmpty())
            numbers << number;
    }
    g_list_free_full(attributes, reinterpret_cast<GDestroyNotify>(e_vcard_attribute_free));
    return numbers;
}

void appendTyped(EContact* contact, const char* attributeName, const QString& type,
                 const QString& value)
{
    // Builds one attribute with a TYPE parameter, such as a TEL of type WORK, and appends it to
    // the contact's vCard with the given value.
    EVCardAttribute* attribute = e_vcard_attribute_new(nullptr, attributeName);
    EVCardAttributeParam* param = e_vcard_attribute_param_new(EVC_TYPE);
    e_vcard_attribute_param_add_value(param, utf8(type).constData());
    e_vcard_attribute_add_param(attribute, param);
    // The UTF-8 temporaries live until the end of this full expression, so their constData
    // pointers stay valid during the call.
    e_vcard_append_attribute_with_value(E_VCARD(contact), attribute, utf8(value).constData());
}

void writeCard(EContact* contact, const ContactStore::Card& card)
{
    // The structured name is rebuilt from given and family names only, so prefixes, middle names
    // and suffixes already on the contact are dropped.
    EContactName* name = e_contact_name_new();
    name->given = g_strdup(utf8(card.givenName).constData());
    name->family = g_strdup(utf8(card.familyName).constData());
    e_contact_set(contact, E_CONTACT_NAME, name);
    e_contact_name_free(name);
    // The contacts apps list people by FN, so it goes with the name parts.
    e_contact_set(contact, E_CONTACT_FULL_NAME, utf8(card.fullName).constData());
    e_contact_set(contact, E_CONTACT_ORG, utf8(card.organization).constData());

    // Every TEL and EMAIL attribute is removed before adding, so the card's lists replace the
    // contact's; an empty number list leaves the contact with none.
    e_vcard_remove_attributes(E_VCARD(contact), nullptr, EVC_TEL);
    for (const QString& number : card.numbers)
        appendTyped(contact, EVC_TEL, card.numberLabel, number);

    e_vcard_remove_attributes(E_VCARD(contact), nullptr, EVC_EMAIL);
    if (card.workEmail)
        appendTyped(contact, EVC_EMAIL, QStringLiteral("WORK"), *card.workEmail);

    // An empty photo counts as absent here: the contact's existing picture is left.
    if (card.photo && !card.photo->isEmpty()) {
        EContactPhoto* photo = e_contact_photo_new();
        photo->type = E_CONTACT_PHOTO_TYPE_INLINED;
        e_contact_photo_set_inlined(photo, reinterpret_cast<const guchar*>(card.photo->constData()),
                                    gsize(card.photo->size()));
        // The MIME type is guessed from the image bytes themselves.
        const QByteArray mime = QMimeDatabase().mimeTypeForData(*card.photo).name().toUtf8();
        e_contact_photo_set_mime_type(photo, mime.constData());
        e_contact_set(contact, E_CONTACT_PHOTO, photo);
        e_contact_photo_free(photo);
    }
}

struct ContactRef {
    QString book;
    QString uid;
};

std::optional<ContactRef> parseId(const QString& id)
{
    // Splits at the first slash and needs both sides non-empty: "abc/123" gives book "abc" and uid
    // "123", while "/123" and "abc/" are refused; further slashes stay in the uid.
    const qsizetype slash = id.indexOf(u'/');
    if (slash <= 0 || slash == id.size() - 1)
        return std::nullopt;
    return ContactRef{id.left(slash), id.mid(slash + 1)};
}

QString makeId(const QString& book, const char* uid)
{
    return book + u'/' + QString::fromUtf8(uid);
}

} // namespace

struct EdsContactStore::Private {
    std::mutex mutex;
    GRef<ESourceRegistry> registry;
    std::map<QString, GRef<EBookClient>> clients;

    // A failure drops the registry and every cached client, so no client outlives its registry; a
    // success replaces the registry and keeps the clients.
    bool connectRegistry(QString* error = nullptr)
    {
        Error e;
        ESourceRegistry* fresh = e_source_registry_new_sync(nullptr, e.out());
        if (!fresh) {
            registry.reset();
            clients.clear();
            if (error)
                *error = e.text();
            return false;
        }
        registry.reset(fresh);
        return true;
    }

    // Opens the registry only when none is held, so repeated calls reuse one connection until
    // available reconnects or a connection fails.
    ESourceRegistry* ensureRegistry(QString* error = nullptr)
    {
        if (!registry && !connectRegistry(error))
            return nullptr;
        return registry.get();
    }

    // Null when the registry cannot be opened or it knows no source with that uid, which callers
    // read as a deleted book.
    GRef<ESource> source(const QString& uid)
    {
        ESourceRegistry* reg = ensureRegistry();
        if (!reg)
            return nullptr;
        return GRef<ESource>(e_source_registry_ref_source(reg, utf8(uid).constData()));
    }

    // The connected client of a book; null with `error` set when it cannot be opened.
    EBookClient* client(ESource* source, QString* error)
    {
        const QString uid = QString::fromUtf8(e_source_get_uid(source));
        // Clients are cached by source uid, so each book is connected once until available or a
        // failed registry connection clears the cache.
        if (auto it = clients.find(uid); it != clients.end())
            return it->second.get();
        Error e;
        // (guint32)-1: other waits made every connect take the full wait or hang.
        EClient* connected = e_book_client_connect_sync(source, guint32(-1), nullptr, e.out());
        if (!connected) {
            if (error)
                *error = e.text();
            return nullptr;
        }
        auto* book = E_BOOK_CLIENT(connected);
        clients.emplace(uid, GRef<EBookClient>(book));
        return book;
    }

    // Overload for a book uid, used by save; a missing source is reported with a message naming
    // the book.
    EBookClient* client(const QString& bookUid, QString* error)
    {
        GRef<ESource> src = source(bookUid);
        if (!src) {
            if (error)
                *error = QStringLiteral("The address book %1 no longer exists.").arg(bookUid);
            return nullptr;
        }
        return client(src.get(), error);
    }
};

EdsContactStore::EdsContactStore() : d(std::make_unique<Private>()) {}

EdsContactStore::~EdsContactStore() = default;

bool EdsContactStore::available()
{
    std::lock_guard lock(d->mutex);
    // Always ask anew: the answer must reflect the service now, not when we first met it.
    d->clients.clear();
    // Reconnecting drops the old registry as well, so later calls reconnect every book against the
    // fresh one.
    return d->connectRegistry();
}

QList<ContactStore::Contact> EdsContactStore::contacts()
{
    std::lock_guard lock(d->mutex);
    QList<Contact> result;
    ESourceRegistry* reg = d->ensureRegistry();
    if (!reg)
        return result;
    // The query is built once and kept as its string form, then run against every enabled book.
    EBookQuery* query = e_book_query_any_field_contains("");
    gchar* sexp = e_book_query_to_string(query);
    const QByteArray everything(sexp);
    g_free(sexp);
    e_book_query_unref(query);

    // Only enabled books are read here, whereas ensureGroup searches all of them.
    GList* sources = e_source_registry_list_enabled(reg, E_SOURCE_EXTENSION_ADDRESS_BOOK);
    for (GList* it = sources; it; it = it->next) {
        auto* source = static_cast<ESource*>(it->data);
        EBookClient* book = d->client(source, nullptr);
        if (!book)
            continue; // an unreachable book (offline, broken) must not hide the others
        const QString bookUid = QString::fromUtf8(e_source_get_uid(source));
        GSList* found = nullptr;
        Error e;
        // A book whose query fails is skipped just like one that could not be connected.
        if (!e_book_client_get_contacts_sync(book, everything.constData(), &found, nullptr,
                                             e.out()))
            continue;
        for (GSList* c = found; c; c = c->next) {
            auto* contact = static_cast<EContact*>(c->data);
            QStringList numbers = readNumbers(contact);
            // A contact without a phone number is no use for caller names, and one without a uid
            // cannot get an id, so both are left out.
            if (numbers.isEmpty())
                continue;
            const auto* uid = static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_UID));
            if (!uid)
                continue;
            result.append(Contact{makeId(bookUid, uid), readFullName(contact), std::move(numbers),
                                  readPhoto(contact)});
        }
        // The contacts of each book are released after their fields have been copied out.
        g_slist_free_full(found, g_object_unref);
    }
    g_list_free_full(sources, g_object_unref);
    return result;
}

// Looks for a book whose display name equals `name`, among all books, disabled ones too, stopping
// at the first listed; failing that it creates a local book with that name and commits it to the
// registry. The returned ref is the source uid that save later looks up.
std::optional<ContactStore::Group> EdsContactStore::ensureGroup(const QString& name)
{
    std::lock_guard lock(d->mutex);
    ESourceRegistry* reg = d->ensureRegistry();
    if (!reg)
        return std::nullopt;
    std::optional<Group> group;
    GList* sources = e_source_registry_list_sources(reg, E_SOURCE_EXTENSION_ADDRESS_BOOK);
    for (GList* it = sources; it && !group; it = it->next) {
        auto* source = static_cast<ESource*>(it->data);
        if (QString::fromUtf8(e_source_get_display_name(source)) == name)
            group = Group{QString::fromUtf8(e_source_get_uid(source)), name};
    }
    g_list_free_full(sources, g_object_unref);
    if (group)
        return group;

    Error e;
    GRef<ESource> source(e_source_new(nullptr, nullptr, e.out()));
    if (!source)
        return std::nullopt;
    // New books are placed under the local parent and use the local backend, so they live on this
    // machine.
    e_source_set_parent(source.get(), "local-stub");
    e_source_set_display_name(source.get(), utf8(name).constData());
    auto* extension = e_source_get_extension(source.get(), E_SOURCE_EXTENSION_ADDRESS_BOOK);
    e_source_backend_set_backend_name(E_SOURCE_BACKEND(extension), "local");
    if (!e_source_registry_commit_source_sync(reg, source.get(), nullptr, e.out()))
        return std::nullopt;
    return Group{QString::fromUtf8(e_source_get_uid(source.get())), name};
}

// Gone means certain absence: an id that cannot be parsed, a deleted book or the book's not-found
// answer. A registry or client that cannot be reached, or any other error, gives Unknown.
ContactStore::Lookup EdsContactStore::find(const QString& id)
{
    std::lock_guard lock(d->mutex);
    const auto ref = parseId(id);
    if (!ref)
        return Lookup::Gone; // no contact can have such an id
    if (!d->ensureRegistry())
        return Lookup::Unknown;
    GRef<ESource> source = d->source(ref->book);
    if (!source)
        return Lookup::Gone; // its book was deleted, and the contact with it
    EBookClient* book = d->client(source.get(), nullptr);
    if (!book)
        return Lookup::Unknown;
    EContact* contact = nullptr;
    Error e;
    if (e_book_client_get_contact_sync(book, utf8(ref->uid).constData(), &contact, nullptr,
                                       e.out())) {
        // Only existence matters, so the fetched contact is released at once.
        g_object_unref(contact);
        return Lookup::Exists;
    }
    if (e.is(E_BOOK_CLIENT_ERROR, E_BOOK_CLIENT_ERROR_CONTACT_NOT_FOUND))
        return Lookup::Gone;
    return Lookup::Unknown;
}

ContactStore::SaveResult EdsContactStore::save(const SaveRequest& request)
{
    std::lock_guard lock(d->mutex);
    SaveResult result;
    QString error;
    if (!d->ensureRegistry(&error)) {
        result.error = error;
        return result;
    }

    // Updates and deletions first, creations last: a failure then never leaves behind new
    // contacts whose ids nobody recorded.
    std::map<QString, GSList*> modified; // book uid -> contacts (owned)
    // Both maps are keyed by book uid so each book gets one modify and one remove call; std::map
    // visits books in uid order.
    std::map<QString, GSList*> removed;  // book uid -> uids (owned)
    auto freeAll = [&] {
        for (auto& [book, list] : modified)
            g_slist_free_full(list, g_object_unref);
        for (auto& [book, list] : removed)
            g_slist_free_full(list, g_free);
        modified.clear();
        removed.clear();
    };
    // Frees everything collected and clears createdIds, so a failed result never carries ids.
    auto fail = [&](const QString& text) {
        freeAll();
        result.error = text;
        result.createdIds.clear();
        return result;
    };

    // Each update fetches the current contact and overwrites only the card's fields, so its other
    // fields are saved unchanged.
    for (const auto& update : request.updates) {
        const auto ref = parseId(update.id);
        if (!ref)
            return fail(QStringLiteral("Contact not found"));
        EBookClient* book = d->client(ref->book, &error);
        if (!book)
            return fail(error);
        EContact* contact = nullptr;
        Error e;
        if (!e_book_client_get_contact_sync(book, utf8(ref->uid).constData(), &contact, nullptr,
                                            e.out()))
            return fail(e.text());
        writeCard(contact, update.card);
        // operator[] gives a null list for a book seen first, and g_slist_append on null starts a
        // new list.
        modified[ref->book] = g_slist_append(modified[ref->book], contact);
    }
    // Deletions are only parsed and grouped here; a book that cannot be opened fails in the
    // removal loop below.
    for (const QString& id : request.deletes) {
        const auto ref = parseId(id);
        if (!ref)
            return fail(QStringLiteral("Contact not found"));
        removed[ref->book] =
            g_slist_append(removed[ref->book], g_strdup(utf8(ref->uid).constData()));
    }

    // Each book's changes go in one call; when a later book fails, the books already handled keep
    // their changes.
    for (auto& [bookUid, list] : modified) {
        EBookClient* book = d->client(bookUid, &error);
        if (!book)
            return fail(error);
        Error e;
        if (!e_book_client_modify_contacts_sync(book, list, E_BOOK_OPERATION_FLAG_NONE, nullptr,
                                                e.out()))
            return fail(e.text());
    }
    for (auto& [bookUid, list] : removed) {
        EBookClient* book = d->client(bookUid, &error);
        if (!book)
            return fail(error);
        Error e;
        if (!e_book_client_remove_contacts_sync(book, list, E_BOOK_OPERATION_FLAG_NONE, nullptr,
                                                e.out()))
            return fail(e.text());
    }
    // The update and deletion lists are freed before creating, so a later fail calls freeAll on
    // empty maps.
    freeAll();

    if (request.creates.empty())
        return result;
    // New contacts go to the group's book when one is given, else to the registry's default
    // address book; the registry is held here since ensureRegistry succeeded above.
    GRef<ESource> target =
        request.group
            ? d->source(request.group->ref)
            : GRef<ESource>(e_source_registry_ref_default_address_book(d->registry.get()));
    if (!target)
        return fail(QStringLiteral("No address book to add the contacts to."));
    EBookClient* book = d->client(target.get(), &error);
    if (!book)
        return fail(error);
    GSList* created = nullptr;
    for (const Card& card : request.creates) {
        EContact* contact = e_contact_new();
        writeCard(contact, card);
        // The category is a one-item GList on the stack pointing at the group name's UTF-8 bytes,
        // which stay alive until e_contact_set returns within this iteration.
        if (request.group) {
            GList categories{};
            QByteArray category = utf8(request.group->name);
            categories.data = category.data();
            e_contact_set(contact, E_CONTACT_CATEGORY_LIST, &categories);
        }
        created = g_slist_append(created, contact);
    }
    GSList* uids = nullptr;
    Error e;
    const bool added = e_book_client_add_contacts_sync(book, created, E_BOOK_OPERATION_FLAG_NONE,
                                                       &uids, nullptr, e.out());
    g_slist_free_full(created, g_object_unref);
    // The contact objects were released just above; on failure the uid list is freed too before
    // the error is returned.
    if (!added) {
        g_slist_free_full(uids, g_free);
        return fail(e.text());
    }
    const QString bookUid = QString::fromUtf8(e_source_get_uid(target.get()));
    for (GSList* it = uids; it; it = it->next)
        result.createdIds << makeId(bookUid, static_cast<const char*>(it->data));
    g_slist_free_full(uids, g_free);
    // The header promises one id per create in request order; a list of another length is reported
    // as a failure with no ids.
    if (result.createdIds.size() != qsizetype(request.creates.size()))
        return fail(QStringLiteral("The address book did not return the new contacts."));
    return result;
}

} // namespace kq
