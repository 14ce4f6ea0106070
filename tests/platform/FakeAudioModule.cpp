// A call-audio module for the tests: its ring waits until the test lets it go (10 s at most)
// and tells on which thread it ran, so that a test sees who waits for a ring.
#include "platform/AudioModule.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace {

std::mutex mutex;
std::condition_variable changed;
bool released = false;
int waiting = 0;
int played = 0;
long ringThread = 0;

} // namespace

#define KQ_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void playRing()
{
    std::unique_lock lock(mutex);
    ringThread = long(gettid());
    ++waiting;
    changed.wait_for(lock, std::chrono::seconds(10), [] { return released; });
    --waiting;
    ++played;
}

} // namespace

KQ_FAKE_EXPORT const kq::audioModule::Entries kq_module{
    kq::loadedModule::header<kq::audioModule::Entries>(kq::audioModule::kind),
    nullptr,
    playRing,
    [] { return -1; },
};

// Rings waiting to be let go now, rings played, and the thread (its id) of the last one.
KQ_FAKE_EXPORT int kq_fake_rings_waiting()
{
    std::lock_guard lock(mutex);
    return waiting;
}

KQ_FAKE_EXPORT int kq_fake_rings_played()
{
    std::lock_guard lock(mutex);
    return played;
}

KQ_FAKE_EXPORT long kq_fake_ring_thread()
{
    std::lock_guard lock(mutex);
    return ringThread;
}

KQ_FAKE_EXPORT void kq_fake_release_rings()
{
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
}
