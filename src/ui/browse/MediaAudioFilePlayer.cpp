/*
 * Wraps the playback module's `FilePlayback` as an `AudioFilePlayer`, turning the module's
 * callbacks into this object's signals. The module is loaded once per process, at the first
 * construction. Without it, every query returns a not-playing, zero value and `play()` reports the
 * loader's reason.
 */
#include "MediaAudioFilePlayer.h"

#include "platform/LoadedModule.h"

#include <QMetaObject>

namespace kq {

namespace {

const playbackModule::Entries* loadPlayback(QString& error)
{
    // Filled through the pointer below during the one load, so later calls still hand back the
    // same reason.
    static QString loadError;
    // A function-local static is initialised once, on first call, so the module is never loaded
    // twice.
    static const auto* const loaded = loadedModule::entries<playbackModule::Entries>(
        loadedModule::path(QString::fromLatin1(playbackModule::fileName)), playbackModule::kind,
        QStringLiteral("playback"), &loadError);
    error = loadError;
    return loaded;
}

} // namespace

MediaAudioFilePlayer::MediaAudioFilePlayer(const QUrl& file, QObject* parent)
    : AudioFilePlayer(parent)
{
    const playbackModule::Entries* module = loadPlayback(m_error);
    if (!module)
        return;
    FilePlayback::Events events;
    // The callbacks capture `this`. The playback they go into is owned by `m_playback`, so it is
    // destroyed together with this object.
    events.started = [this] { emit started(); };
    events.finished = [this] { emit finished(); };
    events.failed = [this](const QString& text) {
        // An empty text from the back end becomes a readable general message.
        emit failed(text.isEmpty() ? tr("The voicemail could not be played.") : text);
    };
    m_playback.reset(module->open(file, std::move(events)));
}

MediaAudioFilePlayer::~MediaAudioFilePlayer() = default;

std::unique_ptr<AudioFilePlayer> MediaAudioFilePlayer::open(const QUrl& file)
{
    return std::make_unique<MediaAudioFilePlayer>(file);
}

void MediaAudioFilePlayer::play()
{
    if (m_playback) {
        m_playback->play();
        return;
    }
    // As the back end would: the failure follows play(), not inside it.
    QMetaObject::invokeMethod(
        this, [this] { emit failed(m_error); }, Qt::QueuedConnection);
}

void MediaAudioFilePlayer::pause()
{
    if (m_playback)
        m_playback->pause();
}

void MediaAudioFilePlayer::stop()
{
    if (m_playback)
        m_playback->stop();
}

bool MediaAudioFilePlayer::isPlaying() const
{
    return m_playback && m_playback->isPlaying();
}

double MediaAudioFilePlayer::position() const
{
    // With no playback there is nothing played and no known length.
    return m_playback ? m_playback->position() : 0;
}

double MediaAudioFilePlayer::duration() const
{
    return m_playback ? m_playback->duration() : 0;
}

} // namespace kq
