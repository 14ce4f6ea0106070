#include "app/SipModule.h"

#include "core/CoreError.h"
#include "platform/LoadedModule.h"

#include <QLibrary>

#include <optional>
#include <thread>

namespace kq::sipModule {

namespace {

using CreateClient = core::SipClient* (*)(const core::SipAccount&,
                                          std::shared_ptr<core::ClientDelegate>);
using FinishStopped = void (*)();
using StartLogging = void (*)(const QString&, const core::CoreLogSink&);

struct Logging {
    QString filter;
    core::CoreLogSink sink;
};

struct Module {
    CreateClient create = nullptr;
    FinishStopped finishStopped = nullptr;
    StartLogging startLogging = nullptr;
};

std::optional<Logging>& logging()
{
    static std::optional<Logging> kept;
    return kept;
}

// The module's functions once it loaded; none before, and none when it did not load (`error`
// then says why).
Module& module()
{
    static Module loaded;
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
    Module& m = module();
    if (m.create)
        return true;
    preloading().finish();
    const QString path = loadedModule::path(QString::fromLatin1(fileName));
    const auto function = [&](const char* symbol) {
        return loadedModule::resolve(path, symbol, QStringLiteral("SIP"), error);
    };
    Module found;
    found.create = reinterpret_cast<CreateClient>(function("kq_create_sip_client"));
    if (!found.create)
        return false;
    found.finishStopped = reinterpret_cast<FinishStopped>(function("kq_finish_stopped_sip_clients"));
    found.startLogging = reinterpret_cast<StartLogging>(function("kq_start_sip_logging"));
    if (!found.finishStopped || !found.startLogging)
        return false;
    // The core logs from its first line on as it was told before it loaded.
    if (const std::optional<Logging>& kept = logging())
        found.startLogging(kept->filter, kept->sink);
    m = found;
    return true;
}

} // namespace

void setLogging(const QString& filter, core::CoreLogSink sink)
{
    logging() = Logging{filter, std::move(sink)};
    if (module().startLogging)
        module().startLogging(logging()->filter, logging()->sink);
}

std::unique_ptr<core::SipClient> createClient(const core::SipAccount& account,
                                              std::shared_ptr<core::ClientDelegate> delegate)
{
    QString error;
    if (!load(&error))
        throw core::CoreError::message(error);
    return std::unique_ptr<core::SipClient>(module().create(account, std::move(delegate)));
}

void preload()
{
    if (module().create || preloading().thread.joinable())
        return;
    // QLibrary leaves what it loaded in memory unless told to unload it: the first client's
    // lookups find it there. One that did not load says why when the client is made.
    preloading().thread = std::thread(
        [path = loadedModule::path(QString::fromLatin1(fileName))] { QLibrary(path).load(); });
}

void finishStoppedClients()
{
    preloading().finish();
    if (module().finishStopped)
        module().finishStopped();
}

} // namespace kq::sipModule
