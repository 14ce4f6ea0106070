#include "platform/SecretServiceKeychain.h"
#include "platform/GLibSupport.h"

// GIO names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCoreApplication>
#include <QThread>

#include <coroutine>
#include <functional>
#include <memory>

namespace kq {

namespace {

// Items carry our schema name too, but lookups match on service and account alone, so an item
// some other tool wrote with the same two attributes is the same secret.
const SecretSchema* schema()
{
    static const SecretSchema s = [] {
        SecretSchema made{};
        made.name = "net.palvox.kq.Secret";
        made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &s;
}

template <typename T> using GPtr = glib::Ref<T>;
using glib::Error;

struct HashUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};

struct ListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};

// The status the callers see for a failed call: GLib's message, or the fallback.
KeychainStatus failed(const Error& error, const char* fallback)
{
    return {false, error ? error.text() : QString::fromUtf8(fallback)};
}

// The attribute table for one item; the strings live as long as this object.
class Attributes {
public:
    Attributes(const QString& service, const QString& account)
        : m_service(service.toUtf8()), m_account(account.toUtf8()),
          m_table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(m_table.get(), const_cast<char*>("service"), m_service.data());
        g_hash_table_insert(m_table.get(), const_cast<char*>("account"), m_account.data());
    }
    GHashTable* table() const { return m_table.get(); }

private:
    QByteArray m_service;
    QByteArray m_account;
    std::unique_ptr<GHashTable, HashUnref> m_table;
};

GPtr<SecretService> connect(Error& error)
{
    return GPtr<SecretService>(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
}

const char* pathOf(gpointer proxy)
{
    return g_dbus_proxy_get_object_path(G_DBUS_PROXY(proxy));
}

// Deletes every item with these attributes except the one at keepPath (none when null).
KeychainStatus removeMatching(SecretService* service, const Attributes& attributes,
                              const char* keepPath)
{
    Error error;
    std::unique_ptr<GList, ListFree> items(secret_service_search_sync(
        service, schema(), attributes.table(),
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, error.out()));
    if (error)
        return failed(error, "The secret store could not be searched");
    for (GList* l = items.get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (keepPath && g_strcmp0(pathOf(item), keepPath) == 0)
            continue;
        if (!secret_item_delete_sync(item, nullptr, error.out()))
            return failed(error, "A secret could not be removed");
    }
    return {};
}

GPtr<SecretCollection> defaultCollection(SecretService* service, Error& error)
{
    return GPtr<SecretCollection>(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
}

// The asynchronous calls deliver their answers to the calling thread's GLib main context. On the
// main thread that is the default context, which Qt's event loop runs when its dispatcher is
// GLib's; anywhere else nothing would run it.
bool answersArriveHere()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib") &&
           g_main_context_get_thread_default() == nullptr;
}

// Awaits one GIO asynchronous call: start(callback, data) begins it, and the coroutine resumes
// with its result when the main context delivers it.
class Finished {
public:
    using Start = std::function<void(GAsyncReadyCallback, gpointer)>;
    explicit Finished(Start start) : m_start(std::move(start)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_waiter = waiter;
        m_start(&Finished::done, this);
    }
    GPtr<GAsyncResult> await_resume() noexcept { return std::move(m_result); }

private:
    static void done(GObject*, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<Finished*>(data);
        self->m_result.reset(G_ASYNC_RESULT(g_object_ref(result)));
        self->m_waiter.resume();
    }

    Start m_start;
    std::coroutine_handle<> m_waiter;
    GPtr<GAsyncResult> m_result;
};

// The secret as text; nothing when there is none or it is no valid UTF-8 (an embedded NUL fails
// validation too, which is what we want: it is no text of ours).
std::optional<QString> textOf(SecretValue* value)
{
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    if (!bytes || !g_utf8_validate(bytes, gssize(length), nullptr))
        return std::nullopt;
    return QString::fromUtf8(bytes, qsizetype(length));
}

QCoro::Task<GPtr<SecretService>> connectAsync(Error& error)
{
    const GPtr<GAsyncResult> done = co_await Finished([](GAsyncReadyCallback cb, gpointer data) {
        secret_service_get(SECRET_SERVICE_OPEN_SESSION, nullptr, cb, data);
    });
    co_return GPtr<SecretService>(secret_service_get_finish(done.get(), error.out()));
}

QCoro::Task<GPtr<SecretCollection>> defaultCollectionAsync(SecretService* service, Error& error)
{
    const GPtr<GAsyncResult> done =
        co_await Finished([service](GAsyncReadyCallback cb, gpointer data) {
            secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT,
                                        SECRET_COLLECTION_NONE, nullptr, cb, data);
        });
    co_return GPtr<SecretCollection>(secret_collection_for_alias_finish(done.get(), error.out()));
}

// removeMatching without waiting.
QCoro::Task<KeychainStatus> removeMatchingAsync(SecretService* service,
                                                const Attributes& attributes, QByteArray keepPath)
{
    Error error;
    const GPtr<GAsyncResult> found =
        co_await Finished([service, &attributes](GAsyncReadyCallback cb, gpointer data) {
            secret_service_search(service, schema(), attributes.table(),
                                  SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                  nullptr, cb, data);
        });
    std::unique_ptr<GList, ListFree> items(
        secret_service_search_finish(service, found.get(), error.out()));
    if (error)
        co_return failed(error, "The secret store could not be searched");
    for (GList* l = items.get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (!keepPath.isNull() && g_strcmp0(pathOf(item), keepPath.constData()) == 0)
            continue;
        const GPtr<GAsyncResult> deleted =
            co_await Finished([item](GAsyncReadyCallback cb, gpointer data) {
                secret_item_delete(item, nullptr, cb, data);
            });
        if (!secret_item_delete_finish(item, deleted.get(), error.out()))
            co_return failed(error, "A secret could not be removed");
    }
    co_return KeychainStatus{};
}

} // namespace

QCoro::Task<std::optional<QString>> SecretServiceKeychain::read(QString service, QString account)
{
    if (!answersArriveHere())
        co_return get(service, account);
    Error error;
    const GPtr<SecretService> secrets = co_await connectAsync(error);
    if (!secrets)
        co_return std::nullopt;
    const Attributes attributes(service, account);
    const GPtr<GAsyncResult> done =
        co_await Finished([&secrets, &attributes](GAsyncReadyCallback cb, gpointer data) {
            secret_service_lookup(secrets.get(), schema(), attributes.table(), nullptr, cb, data);
        });
    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_service_lookup_finish(secrets.get(), done.get(), error.out()));
    co_return textOf(value.get());
}

QCoro::Task<KeychainStatus> SecretServiceKeychain::write(QString service, QString account,
                                                         QString value)
{
    if (!answersArriveHere())
        co_return set(service, account, value);
    Error error;
    const GPtr<SecretService> secrets = co_await connectAsync(error);
    if (!secrets)
        co_return failed(error, "The Secret Service is not available");
    const Attributes attributes(service, account);
    const QByteArray label = QStringLiteral("palvox KQ: %1 (%2)").arg(service, account).toUtf8();
    const QByteArray bytes = value.toUtf8();

    GPtr<SecretCollection> collection = co_await defaultCollectionAsync(secrets.get(), error);
    if (error)
        co_return failed(error, "The default keyring could not be opened");
    if (!collection) {
        // No default keyring yet: this store creates it (the desktop may ask for a password).
        const GPtr<GAsyncResult> stored = co_await Finished(
            [&attributes, &label, &bytes](GAsyncReadyCallback cb, gpointer data) {
                secret_password_storev(schema(), attributes.table(), SECRET_COLLECTION_DEFAULT,
                                       label.constData(), bytes.constData(), nullptr, cb, data);
            });
        if (!secret_password_store_finish(stored.get(), error.out()))
            co_return failed(error, "The secret could not be stored");
        collection = co_await defaultCollectionAsync(secrets.get(), error);
        if (!collection)
            co_return failed(error, "The default keyring could not be opened");
    }
    if (secret_collection_get_locked(collection.get())) {
        GList objects{collection.get(), nullptr, nullptr};
        const GPtr<GAsyncResult> unlocked =
            co_await Finished([&secrets, &objects](GAsyncReadyCallback cb, gpointer data) {
                secret_service_unlock(secrets.get(), &objects, nullptr, cb, data);
            });
        secret_service_unlock_finish(secrets.get(), unlocked.get(), nullptr, error.out());
        if (error || secret_collection_get_locked(collection.get()))
            co_return failed(error, "The keyring is locked");
    }

    // Store first, replacing an item with the same attributes, so a failed write keeps the
    // old secret; only then drop any other copy (another keyring, an older duplicate).
    std::unique_ptr<SecretValue, ValueUnref> secret(
        secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
    const GPtr<GAsyncResult> created = co_await Finished(
        [&collection, &attributes, &label, &secret](GAsyncReadyCallback cb, gpointer data) {
            secret_item_create(collection.get(), schema(), attributes.table(), label.constData(),
                               secret.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, cb, data);
        });
    const GPtr<SecretItem> item(secret_item_create_finish(created.get(), error.out()));
    if (!item)
        co_return failed(error, "The secret could not be stored");
    co_return co_await removeMatchingAsync(secrets.get(), attributes,
                                           QByteArray(pathOf(item.get())));
}

QCoro::Task<KeychainStatus> SecretServiceKeychain::erase(QString service, QString account)
{
    if (!answersArriveHere())
        co_return remove(service, account);
    Error error;
    const GPtr<SecretService> secrets = co_await connectAsync(error);
    if (!secrets)
        co_return failed(error, "The Secret Service is not available");
    const Attributes attributes(service, account);
    co_return co_await removeMatchingAsync(secrets.get(), attributes, QByteArray());
}

void SecretServiceKeychain::connectAhead()
{
    Error error;
    // The service stays cached by libsecret for the calls to come.
    connect(error);
}

std::optional<QString> SecretServiceKeychain::get(const QString& service, const QString& account)
{
    Error error;
    auto secrets = connect(error);
    if (!secrets)
        return std::nullopt;
    const Attributes attributes(service, account);
    const std::unique_ptr<SecretValue, ValueUnref> value(secret_service_lookup_sync(
        secrets.get(), schema(), attributes.table(), nullptr, error.out()));
    return textOf(value.get());
}

KeychainStatus SecretServiceKeychain::set(const QString& service, const QString& account,
                                          const QString& value)
{
    Error error;
    auto secrets = connect(error);
    if (!secrets)
        return failed(error, "The Secret Service is not available");
    const Attributes attributes(service, account);
    const QByteArray label = QStringLiteral("palvox KQ: %1 (%2)").arg(service, account).toUtf8();
    const QByteArray bytes = value.toUtf8();

    auto collection = defaultCollection(secrets.get(), error);
    if (error)
        return failed(error, "The default keyring could not be opened");
    if (!collection) {
        // No default keyring yet: this store creates it (the desktop may ask for a password).
        if (!secret_password_storev_sync(schema(), attributes.table(), SECRET_COLLECTION_DEFAULT,
                                         label.constData(), bytes.constData(), nullptr,
                                         error.out()))
            return failed(error, "The secret could not be stored");
        collection = defaultCollection(secrets.get(), error);
        if (!collection)
            return failed(error, "The default keyring could not be opened");
    }
    if (secret_collection_get_locked(collection.get())) {
        GList objects{collection.get(), nullptr, nullptr};
        secret_service_unlock_sync(secrets.get(), &objects, nullptr, nullptr, error.out());
        if (error || secret_collection_get_locked(collection.get()))
            return failed(error, "The keyring is locked");
    }

    // Store first, replacing an item with the same attributes, so a failed write keeps the
    // old secret; only then drop any other copy (another keyring, an older duplicate).
    std::unique_ptr<SecretValue, ValueUnref> secret(
        secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
    GPtr<SecretItem> item(
        secret_item_create_sync(collection.get(), schema(), attributes.table(), label.constData(),
                                secret.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, error.out()));
    if (!item)
        return failed(error, "The secret could not be stored");
    return removeMatching(secrets.get(), attributes, pathOf(item.get()));
}

KeychainStatus SecretServiceKeychain::remove(const QString& service, const QString& account)
{
    Error error;
    auto secrets = connect(error);
    if (!secrets)
        return failed(error, "The Secret Service is not available");
    return removeMatching(secrets.get(), Attributes(service, account), nullptr);
}

} // namespace kq
