/*
 * Reads and edits contacts through Evolution Data Server's client libraries, for tests that check
 * what the app stored in a book or that change a contact behind its back. Both entry points wrap
 * their work in offThread. Both reach a contact by an id "<book uid>/<contact uid>" through
 * withContact, which opens a registry, looks up the book's source, connects a book client and
 * fetches the contact. It releases each object before returning. readRawContact copies names, TEL
 * and EMAIL attributes with their TYPE values, categories and photo bytes into a RawContact;
 * editRawContact lets the caller change the contact, then writes it back.
 */
#include "fakes/EdsInspect.h"

#include "fakes/OffThread.h"

#include <QFile>
#include <QUrl>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libebook/libebook.h>
#include <libedataserver/libedataserver.h>
#pragma pop_macro("signals")

namespace kq::fakes {

namespace {

// Gathers the TYPE parameter values of one attribute in the order the vCard lists them; the list
// is empty when the attribute has none.
QStringList typesOf(EVCardAttribute* attribute)
{
    QStringList types;
    GList* values = e_vcard_attribute_get_param(attribute, EVC_TYPE);
    for (GList* v = values; v; v = v->next)
        types << QString::fromUtf8(static_cast<const char*>(v->data));
    return types;
}

// Runs `use` with the client of the contact's book and the contact; false when either is missing.
bool withContact(const QString& id,
                 const std::function<bool(ESource*, EBookClient*, EContact*)>& use)
{
    // Text before the first slash is the book's source uid, and everything after it, slashes
    // included, is the contact uid: "b/c/d" gives book "b" and uid "c/d".
    const QByteArray book = id.section(u'/', 0, 0).toUtf8();
    const QByteArray uid = id.section(u'/', 1).toUtf8();
    // The registry is needed only for the lookup; the source comes back with its own reference, so
    // the registry is released at once.
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, nullptr);
    if (!registry)
        return false;
    ESource* source = e_source_registry_ref_source(registry, book.constData());
    g_object_unref(registry);
    if (!source)
        return false;
    bool ok = false;
    // guint32(-1) is passed as the wait-for-connected time, the largest value the parameter takes.
    if (EClient* client = e_book_client_connect_sync(source, guint32(-1), nullptr, nullptr)) {
        EContact* contact = nullptr;
        if (e_book_client_get_contact_sync(E_BOOK_CLIENT(client), uid.constData(), &contact,
                                           nullptr, nullptr)) {
            // use runs while client and contact are still referenced, and its result becomes the
            // return value.
            ok = use(source, E_BOOK_CLIENT(client), contact);
            g_object_unref(contact);
        }
        g_object_unref(client);
    }
    g_object_unref(source);
    return ok;
}

} // namespace

std::optional<RawContact> readRawContact(const QString& id)
{
    return offThread([id]() -> std::optional<RawContact> {
        RawContact raw;
        const bool found = withContact(id, [&](ESource* source, EBookClient*, EContact* contact) {
            raw.bookName = QString::fromUtf8(e_source_get_display_name(source));
            // The string stays owned by the contact; a missing field gives an empty QString.
            auto text = [&](EContactField field) {
                return QString::fromUtf8(
                    static_cast<const char*>(e_contact_get_const(contact, field)));
            };
            raw.given = text(E_CONTACT_GIVEN_NAME);
            raw.family = text(E_CONTACT_FAMILY_NAME);
            raw.fullName = text(E_CONTACT_FULL_NAME);
            raw.org = text(E_CONTACT_ORG);
            // Keeps TEL and EMAIL attributes in vCard order, each with its TYPE values; every
            // other attribute is skipped.
            for (GList* a = e_vcard_get_attributes(E_VCARD(contact)); a; a = a->next) {
                auto* attribute = static_cast<EVCardAttribute*>(a->data);
                const QString name = QString::fromUtf8(e_vcard_attribute_get_name(attribute));
                if (name != QLatin1String(EVC_TEL) && name != QLatin1String(EVC_EMAIL))
                    continue;
                // The value is a fresh copy, freed once converted.
                gchar* value = e_vcard_attribute_get_value(attribute);
                const QString v = QString::fromUtf8(value);
                g_free(value);
                (name == QLatin1String(EVC_TEL) ? raw.tels : raw.emails)
                    .append({v, typesOf(attribute)});
            }
            // e_contact_get returns a list the caller owns, so both the strings and the list are
            // freed after copying.
            auto* categories = static_cast<GList*>(e_contact_get(contact, E_CONTACT_CATEGORY_LIST));
            for (GList* c = categories; c; c = c->next)
                raw.categories << QString::fromUtf8(static_cast<const char*>(c->data));
            g_list_free_full(categories, g_free);
            if (auto* photo =
                    static_cast<EContactPhoto*>(e_contact_get(contact, E_CONTACT_PHOTO))) {
                // An inline photo is copied byte for byte. A linked photo is read from its local
                // file, and photo stays empty when that file cannot be opened.
                if (photo->type == E_CONTACT_PHOTO_TYPE_INLINED) {
                    gsize length = 0;
                    const guchar* data = e_contact_photo_get_inlined(photo, &length);
                    raw.photo = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
                } else {
                    QFile file(
                        QUrl(QString::fromUtf8(e_contact_photo_get_uri(photo))).toLocalFile());
                    if (file.open(QIODevice::ReadOnly))
                        raw.photo = file.readAll();
                }
                e_contact_photo_free(photo);
            }
            // The contact counts as found even when every field is empty.
            return true;
        });
        return found ? std::optional<RawContact>(raw) : std::nullopt;
    });
}

bool editRawContact(const QString& id, const std::function<void(EContact*)>& change)
{
    // change acts on a contact freshly fetched from the book. The result is whether the modify
    // call succeeded, and also false when the book or contact is missing.
    return offThread([id, change] {
        return withContact(id, [&](ESource*, EBookClient* client, EContact* contact) {
            change(contact);
            return bool(e_book_client_modify_contact_sync(
                client, contact, E_BOOK_OPERATION_FLAG_NONE, nullptr, nullptr));
        });
    });
}

} // namespace kq::fakes
