#pragma once

#include <memory>

class QSoundEffect;
struct ca_context;

namespace kq {

// The ring of an incoming call: the desktop sound theme's "phone-incoming-call" through
// libcanberra, or, where the theme or the sound server lacks it, our own ring sound.
// Never blocks for long and never fails visibly: without any sound output nothing plays.
class RingSound {
public:
    enum class Route { None, Theme, Own };

    RingSound();
    ~RingSound();
    RingSound(const RingSound&) = delete;
    RingSound& operator=(const RingSound&) = delete;

    // Plays the ring once, from the start.
    void play();
    // How the last play() went out.
    Route lastRoute() const { return m_lastRoute; }

private:
    void playOwn();

    ca_context* m_canberra = nullptr;
    bool m_themeMissing = false;
    std::unique_ptr<QSoundEffect> m_own;
    Route m_lastRoute = Route::None;
};

} // namespace kq
