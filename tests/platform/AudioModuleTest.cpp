#include "platform/AudioModule.h"

#include <QTest>

#include <dlfcn.h>

#include <unistd.h>

using namespace kq;

namespace {

// A function of the test's call-audio module (FakeAudioModule.cpp).
template <class F> F fake(const char* name)
{
    // The module the app loaded (loading it now when it had not), asked again by its path.
    if (!audioModule::entries())
        return nullptr;
    const QByteArray file = loadedModule::path(QString::fromLatin1(audioModule::fileName)).toLocal8Bit();
    void* module = dlopen(file.constData(), RTLD_NOW | RTLD_NOLOAD);
    return module ? reinterpret_cast<F>(dlsym(module, name)) : nullptr;
}

} // namespace

// The call-audio module as the app reaches it, here the tests' own, whose ring waits until it
// is let go.
class AudioModuleTest : public QObject {
    Q_OBJECT

private slots:
    // Ringing an incoming call leaves the caller (the UI thread) at once: the module's ring runs
    // elsewhere, and the caller goes on while it waits.
    void ringLeavesTheCallerAtOnce()
    {
        const auto waiting = fake<int (*)()>("kq_fake_rings_waiting");
        const auto played = fake<int (*)()>("kq_fake_rings_played");
        QVERIFY(waiting && played);
        audioModule::playRing();
        QTRY_COMPARE(waiting(), 1);
        QVERIFY(fake<long (*)()>("kq_fake_ring_thread")() != long(gettid()));
        fake<void (*)()>("kq_fake_release_rings")();
        QTRY_COMPARE(played(), 1);
    }
};

QTEST_GUILESS_MAIN(AudioModuleTest)
#include "AudioModuleTest.moc"
