#pragma once

#include "PictureSource.h"

#include <QPointer>

namespace kq {
class Avatars;
}

namespace kq::ui {

// The avatar tiles' picture source: the session's picture cache (memory, disk, one fetch per
// picture, failures not asked again for a while). Adds nothing to its base's meta-object.
class SessionPictures final : public PictureSource {
public:
    explicit SessionPictures(Avatars* avatars, QObject* parent = nullptr);

    Answer picture(const QString& url, const QString& version) override;

private:
    QPointer<Avatars> m_avatars;
};

} // namespace kq::ui
