#include "MediaAudioFilePlayer.h"

namespace kq {

MediaAudioFilePlayer::MediaAudioFilePlayer(const QUrl& file, QObject* parent)
    : AudioFilePlayer(parent)
{
    m_player.setAudioOutput(&m_output);
    connect(&m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) { fail(text); });
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &MediaAudioFilePlayer::onStatus);
    // The first position past zero while playing: sound is on its way to the output.
    connect(&m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        if (!m_started && !m_failed && position > 0 &&
            m_player.playbackState() == QMediaPlayer::PlayingState) {
            m_started = true;
            emit started();
        }
    });
    m_player.setSource(file);
}

MediaAudioFilePlayer::~MediaAudioFilePlayer()
{
    m_player.stop();
}

std::unique_ptr<AudioFilePlayer> MediaAudioFilePlayer::open(const QUrl& file)
{
    return std::make_unique<MediaAudioFilePlayer>(file);
}

void MediaAudioFilePlayer::onStatus(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::InvalidMedia:
        fail(m_player.errorString());
        break;
    case QMediaPlayer::EndOfMedia:
        m_ended = true;
        if (!m_started && !m_failed) {
            // A file too short for a position update still played.
            m_started = true;
            emit started();
        }
        emit finished();
        break;
    default:
        break;
    }
}

void MediaAudioFilePlayer::fail(const QString& text)
{
    if (m_failed)
        return;
    m_failed = true;
    m_player.stop();
    emit failed(text.isEmpty() ? tr("The voicemail could not be played.") : text);
}

void MediaAudioFilePlayer::play()
{
    if (m_failed)
        return;
    m_ended = false;
    m_player.play();
}

void MediaAudioFilePlayer::pause()
{
    m_player.pause();
}

void MediaAudioFilePlayer::stop()
{
    m_player.stop();
}

bool MediaAudioFilePlayer::isPlaying() const
{
    return m_player.playbackState() == QMediaPlayer::PlayingState;
}

double MediaAudioFilePlayer::position() const
{
    // Qt rewinds at the end; the bar stays full until the file is played again.
    return m_ended ? duration() : double(m_player.position()) / 1000.0;
}

double MediaAudioFilePlayer::duration() const
{
    return double(m_player.duration()) / 1000.0;
}

} // namespace kq
