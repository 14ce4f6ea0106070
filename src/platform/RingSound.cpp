#include "platform/RingSound.h"

#include <canberra.h>

#include <QSoundEffect>
#include <QUrl>

namespace kq {

RingSound::RingSound()
{
    if (ca_context_create(&m_canberra) != CA_SUCCESS) {
        m_canberra = nullptr;
        return;
    }
    ca_context_change_props(m_canberra, CA_PROP_APPLICATION_NAME, "palvox KQ",
                            CA_PROP_APPLICATION_ID, "net.palvox.kq", nullptr);
}

RingSound::~RingSound()
{
    if (m_canberra)
        ca_context_destroy(m_canberra);
}

void RingSound::play()
{
    if (m_canberra && !m_themeMissing) {
        // Id 1: a new ring cuts the previous one short instead of overlapping it.
        ca_context_cancel(m_canberra, 1);
        const int result = ca_context_play(m_canberra, 1, CA_PROP_EVENT_ID, "phone-incoming-call",
                                           CA_PROP_EVENT_DESCRIPTION, "Incoming call",
                                           CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", nullptr);
        if (result == CA_SUCCESS) {
            m_lastRoute = Route::Theme;
            return;
        }
        // No such sound in the theme, or no sound server for canberra: ours from now on.
        m_themeMissing = true;
    }
    playOwn();
}

void RingSound::playOwn()
{
    if (!m_own) {
        m_own = std::make_unique<QSoundEffect>();
        m_own->setSource(QUrl(QStringLiteral("qrc:/kq/sounds/ring.wav")));
    }
    m_own->stop();
    m_own->play();
    m_lastRoute = Route::Own;
}

} // namespace kq
