#include "platform/AudioModule.h"

#include <QThreadPool>

#include <atomic>

namespace kq::audioModule {

const Entries* entries()
{
    // Kept once loaded. One that did not load is tried again when next needed, and says why
    // again: each feature behind it (the call's engine, the ring, the output question) reports.
    static std::atomic<const Entries*> loaded{nullptr};
    if (const Entries* found = loaded.load(std::memory_order_acquire))
        return found;
    const Entries* found = loadedModule::entries<Entries>(
        loadedModule::path(QString::fromLatin1(fileName)), kind, QStringLiteral("call audio"));
    loaded.store(found, std::memory_order_release);
    return found;
}

void playRing()
{
    QThreadPool::globalInstance()->start([] {
        if (const Entries* module = entries())
            module->playRing();
    });
}

} // namespace kq::audioModule
