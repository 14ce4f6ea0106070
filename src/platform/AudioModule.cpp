#include "platform/AudioModule.h"

namespace kq::audioModule {

const Entries* entries()
{
    static const Entries* const loaded = loadedModule::entries<Entries>(
        loadedModule::path(QString::fromLatin1(fileName)), kind, QStringLiteral("call audio"));
    return loaded;
}

void playRing()
{
    if (const Entries* module = entries())
        module->playRing();
}

} // namespace kq::audioModule
