#include "platform/RingSound.h"

#include "platform/CacheFolder.h"

#include <canberra.h>

#include <QDir>
#include <QFile>
#include <QMutex>

namespace kq {

namespace {

QMutex canberraMutex;

// One context for the process, never destroyed: tearing one down while its sound server
// thread still plays crashes inside libcanberra.
ca_context* canberra()
{
    static ca_context* context = [] {
        ca_context* c = nullptr;
        if (ca_context_create(&c) != CA_SUCCESS)
            return static_cast<ca_context*>(nullptr);
        ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "palvox KQ", CA_PROP_APPLICATION_ID,
                                "net.palvox.kq", nullptr);
        return c;
    }();
    return context;
}

} // namespace

QString RingSound::ownSoundFile()
{
    const QString dir = cacheFolder() + QStringLiteral("/sounds");
    const QString path = dir + QStringLiteral("/ring.wav");
    if (!QFile::exists(path) && QDir().mkpath(dir))
        QFile::copy(QStringLiteral(":/kq/sounds/ring.wav"), path);
    return path;
}

void RingSound::play()
{
    QMutexLocker lock(&canberraMutex);
    m_lastRoute = Route::None;
    ca_context* c = canberra();
    if (!c)
        return;
    // Id 1: a new ring cuts the previous one short instead of overlapping it.
    ca_context_cancel(c, 1);
    if (!m_themeMissing) {
        if (ca_context_play(c, 1, CA_PROP_EVENT_ID, "phone-incoming-call",
                            CA_PROP_EVENT_DESCRIPTION, "Incoming call", nullptr) == CA_SUCCESS) {
            m_lastRoute = Route::Theme;
            return;
        }
    }
    const QByteArray file = QFile::encodeName(ownSoundFile());
    if (ca_context_play(c, 1, CA_PROP_MEDIA_FILENAME, file.constData(), CA_PROP_EVENT_DESCRIPTION,
                        "Incoming call", nullptr) == CA_SUCCESS) {
        // The theme has no such sound: ours from now on.
        m_themeMissing = true;
        m_lastRoute = Route::Own;
    }
}

} // namespace kq
