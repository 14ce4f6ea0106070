#pragma once

#include <QString>

namespace kq {

// The ring of an incoming call: the desktop sound theme's "phone-incoming-call" through
// libcanberra, or our own ring sound where the theme lacks it. Never blocks for long and never
// fails visibly: without a sound server nothing plays.
class RingSound {
public:
    enum class Route { None, Theme, Own };

    // Plays the ring once, from the start, cutting a previous ring short.
    void play();
    // How the last play() went out.
    Route lastRoute() const { return m_lastRoute; }

    // Our own ring as a file the sound server can read (copied out of the resources once).
    static QString ownSoundFile();

private:
    bool m_themeMissing = false;
    Route m_lastRoute = Route::None;
};

} // namespace kq
