#include "MediaAudioFilePlayer.h"

#include "platform/LoadedModule.h"

#include <QMetaObject>

namespace kq {

namespace {

OpenFilePlayback playbackModule(QString& error)
{
    static QString loadError;
    static const auto open = reinterpret_cast<OpenFilePlayback>(
        loadedModule::resolve(loadedModule::path(QStringLiteral("libkq_playback.so")),
                              "kq_open_file_playback", QStringLiteral("playback"), &loadError));
    error = loadError;
    return open;
}

} // namespace

MediaAudioFilePlayer::MediaAudioFilePlayer(const QUrl& file, QObject* parent)
    : AudioFilePlayer(parent)
{
    const OpenFilePlayback open = playbackModule(m_error);
    if (!open)
        return;
    FilePlayback::Events events;
    events.started = [this] { emit started(); };
    events.finished = [this] { emit finished(); };
    events.failed = [this](const QString& text) {
        emit failed(text.isEmpty() ? tr("The voicemail could not be played.") : text);
    };
    m_playback.reset(open(file, std::move(events)));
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
    return m_playback ? m_playback->position() : 0;
}

double MediaAudioFilePlayer::duration() const
{
    return m_playback ? m_playback->duration() : 0;
}

} // namespace kq
