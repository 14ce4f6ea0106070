#include "platform/EdsContactStore.h"
#include "fakes/OffThread.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libebook/libebook.h>
#include <libedataserver/libedataserver.h>
#pragma pop_macro("signals")

using kq::ContactStore;
using kq::EdsContactStore;
using kq::fakes::offThread;

namespace {

const QString Product = QStringLiteral("palvox KQ");

QByteArray png(Qt::GlobalColor color)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The raw vCard fields, read straight from the address book the way other apps see them.
struct RawContact {
    QString given, family, fullName, org;
    QList<QPair<QString, QStringList>> tels; // value, TYPE values
    QList<QPair<QString, QStringList>> emails;
    QStringList categories;
    bool hasPhoto = false;
};

QStringList typesOf(EVCardAttribute* attribute)
{
    QStringList types;
    GList* values = e_vcard_attribute_get_param(attribute, EVC_TYPE);
    for (GList* v = values; v; v = v->next)
        types << QString::fromUtf8(static_cast<const char*>(v->data));
    return types;
}

std::optional<RawContact> readRaw(const QString& id)
{
    const QString book = id.section(u'/', 0, 0);
    const QString uid = id.section(u'/', 1);
    return offThread([book, uid]() -> std::optional<RawContact> {
        ESourceRegistry* registry = e_source_registry_new_sync(nullptr, nullptr);
        if (!registry)
            return std::nullopt;
        ESource* source = e_source_registry_ref_source(registry, book.toUtf8().constData());
        g_object_unref(registry);
        if (!source)
            return std::nullopt;
        EClient* client = e_book_client_connect_sync(source, guint32(-1), nullptr, nullptr);
        g_object_unref(source);
        if (!client)
            return std::nullopt;
        EContact* contact = nullptr;
        const bool found = e_book_client_get_contact_sync(
            E_BOOK_CLIENT(client), uid.toUtf8().constData(), &contact, nullptr, nullptr);
        g_object_unref(client);
        if (!found)
            return std::nullopt;
        RawContact raw;
        auto text = [&](EContactField field) {
            return QString::fromUtf8(static_cast<const char*>(e_contact_get_const(contact, field)));
        };
        raw.given = text(E_CONTACT_GIVEN_NAME);
        raw.family = text(E_CONTACT_FAMILY_NAME);
        raw.fullName = text(E_CONTACT_FULL_NAME);
        raw.org = text(E_CONTACT_ORG);
        for (GList* a = e_vcard_get_attributes(E_VCARD(contact)); a; a = a->next) {
            auto* attribute = static_cast<EVCardAttribute*>(a->data);
            const QString name = QString::fromUtf8(e_vcard_attribute_get_name(attribute));
            if (name == QLatin1String(EVC_PHOTO))
                raw.hasPhoto = true;
            if (name != QLatin1String(EVC_TEL) && name != QLatin1String(EVC_EMAIL))
                continue;
            gchar* value = e_vcard_attribute_get_value(attribute);
            const QString v = QString::fromUtf8(value);
            g_free(value);
            if (name == QLatin1String(EVC_TEL))
                raw.tels.append({v, typesOf(attribute)});
            else
                raw.emails.append({v, typesOf(attribute)});
        }
        auto* categories = static_cast<GList*>(e_contact_get(contact, E_CONTACT_CATEGORY_LIST));
        for (GList* c = categories; c; c = c->next)
            raw.categories << QString::fromUtf8(static_cast<const char*>(c->data));
        g_list_free_full(categories, g_free);
        g_object_unref(contact);
        return raw;
    });
}

// Changes a contact as another app would: straight through the address book.
bool editRaw(const QString& id, const std::function<void(EContact*)>& change)
{
    const QString book = id.section(u'/', 0, 0);
    const QString uid = id.section(u'/', 1);
    return offThread([book, uid, change] {
        ESourceRegistry* registry = e_source_registry_new_sync(nullptr, nullptr);
        ESource* source = e_source_registry_ref_source(registry, book.toUtf8().constData());
        g_object_unref(registry);
        EClient* client = e_book_client_connect_sync(source, guint32(-1), nullptr, nullptr);
        g_object_unref(source);
        EContact* contact = nullptr;
        bool ok = e_book_client_get_contact_sync(E_BOOK_CLIENT(client), uid.toUtf8().constData(),
                                                 &contact, nullptr, nullptr);
        if (ok) {
            change(contact);
            ok = e_book_client_modify_contact_sync(E_BOOK_CLIENT(client), contact,
                                                   E_BOOK_OPERATION_FLAG_NONE, nullptr, nullptr);
            g_object_unref(contact);
        }
        g_object_unref(client);
        return ok;
    });
}

ContactStore::Card card(const QString& given, const QString& family, const QStringList& numbers,
                        std::optional<QString> email, std::optional<QByteArray> photo)
{
    ContactStore::Card c;
    c.givenName = given;
    c.familyName = family;
    c.fullName = family.isEmpty() ? given : given + u' ' + family;
    c.organization = Product;
    c.numbers = numbers;
    c.numberLabel = Product;
    c.workEmail = std::move(email);
    c.photo = std::move(photo);
    return c;
}

} // namespace

class EdsContactStoreTest : public QObject {
    Q_OBJECT

private:
    EdsContactStore store;

    template <typename F> auto call(F f)
    {
        return offThread([this, f] { return f(store); });
    }

    ContactStore::SaveResult create(const ContactStore::Card& c,
                                    std::optional<ContactStore::Group> group)
    {
        ContactStore::SaveRequest request;
        request.creates.push_back(c);
        request.group = std::move(group);
        return call([request](ContactStore& s) { return s.save(request); });
    }

    std::optional<ContactStore::Contact> listed(const QString& id)
    {
        const auto all = call([](ContactStore& s) { return s.contacts(); });
        for (const auto& contact : all) {
            if (contact.id == id)
                return contact;
        }
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(call([](ContactStore& s) { return s.available(); }));
    }

    void groupIsOneBookFoundByExactName()
    {
        const auto first = call([](ContactStore& s) { return s.ensureGroup(Product); });
        QVERIFY(first);
        QCOMPARE(first->name, Product);
        const auto again = call([](ContactStore& s) { return s.ensureGroup(Product); });
        QCOMPARE(again, first);
        const auto otherCase =
            call([](ContactStore& s) { return s.ensureGroup(QStringLiteral("PALVOX KQ")); });
        QVERIFY(otherCase);
        QVERIFY(otherCase->ref != first->ref);
    }

    void createWritesEveryFieldIntoTheGroup()
    {
        const auto group = call([](ContactStore& s) { return s.ensureGroup(Product); });
        QVERIFY(group);
        const QByteArray photo = png(Qt::red);
        const QStringList numbers{QStringLiteral("+1 (555) 010-2030"), QStringLiteral("201"),
                                  QStringLiteral("+49 30 1234;5,6")};
        const auto saved = create(card(QStringLiteral("Anna Maria"), QStringLiteral("Berger"),
                                       numbers, QStringLiteral("anna@example.com"), photo),
                                  group);
        QVERIFY2(!saved.error, qPrintable(saved.error.value_or(QString())));
        QCOMPARE(saved.createdIds.size(), 1);
        const QString id = saved.createdIds.first();
        QVERIFY(id.startsWith(group->ref + u'/'));

        const auto raw = readRaw(id);
        QVERIFY(raw);
        QCOMPARE(raw->given, QStringLiteral("Anna Maria"));
        QCOMPARE(raw->family, QStringLiteral("Berger"));
        QCOMPARE(raw->fullName, QStringLiteral("Anna Maria Berger"));
        QCOMPARE(raw->org, Product);
        QCOMPARE(raw->tels.size(), numbers.size());
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            QCOMPARE(raw->tels[i].first, numbers[i]);
            QCOMPARE(raw->tels[i].second, QStringList{Product});
        }
        QCOMPARE(raw->emails.size(), 1);
        QCOMPARE(raw->emails[0].first, QStringLiteral("anna@example.com"));
        QCOMPARE(raw->emails[0].second, QStringList{QStringLiteral("WORK")});
        QCOMPARE(raw->categories, QStringList{Product});

        // The book keeps the picture as a file and hands back its link; the reader follows it.
        const auto contact = listed(id);
        QVERIFY(contact);
        QCOMPARE(contact->fullName, QStringLiteral("Anna Maria Berger"));
        QCOMPARE(contact->numbers, numbers);
        QCOMPARE(contact->photo, std::optional<QByteArray>(photo));
    }

    void updateRewritesFieldsButNotGroupOrPicture()
    {
        const auto group = call([](ContactStore& s) { return s.ensureGroup(Product); });
        const QByteArray photo = png(Qt::blue);
        const auto saved =
            create(card(QStringLiteral("Ben"), QStringLiteral("Okafor"),
                        {QStringLiteral("5550001")}, QStringLiteral("ben@example.com"), photo),
                   group);
        QVERIFY(!saved.error);
        const QString id = saved.createdIds.first();

        // The user renames the contact, adds a home address for mail and takes it out of the
        // category.
        QVERIFY(editRaw(id, [](EContact* c) {
            e_contact_set(c, E_CONTACT_FULL_NAME, "Benny");
            e_contact_set(c, E_CONTACT_CATEGORY_LIST, nullptr);
            e_contact_set(c, E_CONTACT_NOTE, "met at the fair");
        }));

        ContactStore::SaveRequest request;
        request.updates.push_back({id, card(QStringLiteral("Ben"), QStringLiteral("Okafor-Smith"),
                                            {QStringLiteral("5550002"), QStringLiteral("5550003")},
                                            std::nullopt, std::nullopt)});
        request.group = group;
        const auto updated = call([request](ContactStore& s) { return s.save(request); });
        QVERIFY2(!updated.error, qPrintable(updated.error.value_or(QString())));
        QVERIFY(updated.createdIds.isEmpty());

        const auto raw = readRaw(id);
        QVERIFY(raw);
        QCOMPARE(raw->family, QStringLiteral("Okafor-Smith"));
        QCOMPARE(raw->fullName, QStringLiteral("Ben Okafor-Smith"));
        QCOMPARE(raw->tels.size(), 2);
        QCOMPARE(raw->tels[0].first, QStringLiteral("5550002"));
        QCOMPARE(raw->tels[1].first, QStringLiteral("5550003"));
        QVERIFY(raw->emails.isEmpty());
        QVERIFY(raw->categories.isEmpty());
        QVERIFY(raw->hasPhoto);
        QCOMPARE(listed(id)->photo, std::optional<QByteArray>(photo));
    }

    void findTellsExistingFromGone_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("expected");
        QTest::newRow("no such book")
            << QStringLiteral("no-such-book/pas-id-1") << int(ContactStore::Lookup::Gone);
        QTest::newRow("not an id") << QStringLiteral("garbage") << int(ContactStore::Lookup::Gone);
        QTest::newRow("empty") << QString() << int(ContactStore::Lookup::Gone);
    }

    void findTellsExistingFromGone()
    {
        QFETCH(QString, id);
        QFETCH(int, expected);
        QCOMPARE(int(call([id](ContactStore& s) { return s.find(id); })), expected);
    }

    void deletedContactIsGone()
    {
        const auto saved = create(card(QStringLiteral("Cleo"), QString(),
                                       {QStringLiteral("5550009")}, std::nullopt, std::nullopt),
                                  std::nullopt);
        QVERIFY(!saved.error);
        const QString id = saved.createdIds.first();
        QCOMPARE(call([id](ContactStore& s) { return s.find(id); }), ContactStore::Lookup::Exists);
        // Without a group the contact lands in the default book, outside any category.
        QVERIFY(readRaw(id)->categories.isEmpty());

        ContactStore::SaveRequest request;
        request.deletes << id;
        QVERIFY(!call([request](ContactStore& s) { return s.save(request); }).error);
        QCOMPARE(call([id](ContactStore& s) { return s.find(id); }), ContactStore::Lookup::Gone);
        QVERIFY(!listed(id));

        // Saving changes to a contact that is gone fails with the book's own words.
        ContactStore::SaveRequest stale;
        stale.updates.push_back(
            {id, card(QStringLiteral("Cleo"), QString(), {}, std::nullopt, std::nullopt)});
        const auto failed = call([stale](ContactStore& s) { return s.save(stale); });
        QVERIFY(failed.error);
        QVERIFY(!failed.error->isEmpty());
    }

    void readingSkipsNumberlessAndComposesMissingNames()
    {
        auto bare = [](const QString& given, const QString& family, const QStringList& numbers) {
            ContactStore::Card c = card(given, family, numbers, std::nullopt, std::nullopt);
            c.fullName.clear();
            return c;
        };
        ContactStore::SaveRequest request;
        request.creates = {
            bare(QStringLiteral("Dora"), QStringLiteral("Lind"), {QStringLiteral("5550100")}),
            bare(QString(), QString(), {QStringLiteral("5550101")}),
            bare(QStringLiteral("Nobody"), QStringLiteral("Dials"), {})};
        const auto saved = call([request](ContactStore& s) { return s.save(request); });
        QVERIFY(!saved.error);
        QCOMPARE(saved.createdIds.size(), 3);
        QVERIFY(editRaw(saved.createdIds[0],
                        [](EContact* c) { e_contact_set(c, E_CONTACT_FULL_NAME, nullptr); }));
        QVERIFY(editRaw(saved.createdIds[1],
                        [](EContact* c) { e_contact_set(c, E_CONTACT_FULL_NAME, nullptr); }));

        QCOMPARE(listed(saved.createdIds[0])->fullName, QStringLiteral("Dora Lind"));
        QCOMPARE(listed(saved.createdIds[1])->fullName, QString());
        QCOMPARE(listed(saved.createdIds[1])->photo, std::nullopt);
        QVERIFY(!listed(saved.createdIds[2]));
    }
};

QTEST_GUILESS_MAIN(EdsContactStoreTest)
#include "EdsContactStoreTest.moc"
