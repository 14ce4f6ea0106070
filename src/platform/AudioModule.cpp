#include "platform/AudioModule.h"

#include <QThreadPool>

namespace kq::audioModule {

loadedModule::Function resolve(const char* symbol)
{
    return loadedModule::resolve(loadedModule::path(QString::fromLatin1(fileName)), symbol,
                                 QStringLiteral("call audio"));
}

void playRing()
{
    QThreadPool::globalInstance()->start([] {
        using Play = void (*)();
        static const auto play = reinterpret_cast<Play>(resolve("kq_play_ring"));
        if (play)
            play();
    });
}

} // namespace kq::audioModule
