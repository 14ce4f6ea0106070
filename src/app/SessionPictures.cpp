/*
 * Adapts the session's Avatars cache to PictureSource: picture() asks the cache, and the cache's
 * stored and missing signals are relayed as this source's own, keyed by url and version.
 */
#include "SessionPictures.h"

#include "session/Avatars.h"

namespace kq::ui {

SessionPictures::SessionPictures(Avatars* avatars, QObject* parent)
    : PictureSource(parent), m_avatars(avatars)
{
    if (!avatars)
        return;
    connect(avatars, &Avatars::imageStored, this, [this](const AvatarRef& ref) {
        if (const auto bytes = m_avatars ? m_avatars->cachedImage(ref) : std::nullopt)
            emit stored(ref.url, ref.version, *bytes);
    });
    connect(avatars, &Avatars::imageMissing, this,
            [this](const AvatarRef& ref) { emit missing(ref.url, ref.version); });
}

PictureSource::Answer SessionPictures::picture(const QString& url, const QString& version)
{
    if (!m_avatars)
        return {};
    const AvatarRef ref{url, version};
    Answer answer;
    answer.bytes = m_avatars->picture(ref);
    // An answer is pending only when there are no bytes yet and a fetch is running, so the caller
    // can wait for stored or missing.
    answer.pending = !answer.bytes && m_avatars->fetching(ref);
    return answer;
}

} // namespace kq::ui
