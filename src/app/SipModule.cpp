#include "app/SipModule.h"

#include "core/CoreError.h"
#include "platform/LoadedModule.h"

#include <QLibrary>

#include <optional>
#include <thread>

namespace kq::sipModule {

namespace {

struct Logging {
    QString filter;
    core::CoreLogSink sink;
};

std::optional<Logging>& logging()
{
    static std::optional<Logging> kept;
    return kept;
}

// The module's entries once it loaded; none before, and none when it did not load (`error`
// then says why).
const Entries*& module()
{
    static const Entries* loaded = nullptr;
    return loaded;
}

// The thread preload() started, joined before the module's functions are looked up and, at
// the latest, as the app ends.
struct Preloading {
    std::thread thread;

    void finish()
    {
        if (thread.joinable())
            thread.join();
    }

    ~Preloading() { finish(); }
};

Preloading& preloading()
{
    static Preloading kept;
    return kept;
}

bool load(QString* error)
{
    if (module())
        return true;
    preloading().finish();
    const Entries* found = loadedModule::entries<Entries>(
        loadedModule::path(QString::fromLatin1(fileName)), kind, QStringLiteral("SIP"), error);
    if (!found)
        return false;
    // The core logs from its first line on as it was told before it loaded.
    if (const std::optional<Logging>& kept = logging())
        found->startLogging(kept->filter, kept->sink);
    module() = found;
    return true;
}

} // namespace

void setLogging(const QString& filter, core::CoreLogSink sink)
{
    logging() = Logging{filter, std::move(sink)};
    if (module())
        module()->startLogging(logging()->filter, logging()->sink);
}

std::unique_ptr<core::SipClient> createClient(const core::SipAccount& account,
                                              std::shared_ptr<core::ClientDelegate> delegate)
{
    QString error;
    if (!load(&error))
        throw core::CoreError::message(error);
    return std::unique_ptr<core::SipClient>(module()->createClient(account, std::move(delegate)));
}

void preload()
{
    if (module() || preloading().thread.joinable())
        return;
    // QLibrary leaves what it loaded in memory unless told to unload it: the first client's
    // lookups find it there. One that did not load says why when the client is made.
    preloading().thread = std::thread(
        [path = loadedModule::path(QString::fromLatin1(fileName))] { QLibrary(path).load(); });
}

void finishStoppedClients()
{
    preloading().finish();
    if (module())
        module()->finishStoppedClients();
}

} // namespace kq::sipModule
