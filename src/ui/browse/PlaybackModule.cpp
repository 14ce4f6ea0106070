// The playback module: an audio file played by Qt Multimedia (GStreamer back end) on the
// default output, made for MediaAudioFilePlayer, which loads this module on first use.
#include "FilePlayback.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace {

class MediaFilePlayback final : public kq::FilePlayback {
public:
    MediaFilePlayback(const QUrl& file, Events events) : m_events(std::move(events))
    {
        m_player.setAudioOutput(&m_output);
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred,
                         [this](QMediaPlayer::Error, const QString& text) { fail(text); });
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged,
                         [this](QMediaPlayer::MediaStatus status) { onStatus(status); });
        // The first position past zero while playing: sound is on its way to the output.
        QObject::connect(&m_player, &QMediaPlayer::positionChanged, [this](qint64 position) {
            if (!m_started && !m_failed && position > 0 &&
                m_player.playbackState() == QMediaPlayer::PlayingState) {
                m_started = true;
                m_events.started();
            }
        });
        m_player.setSource(file);
    }

    ~MediaFilePlayback() override
    {
        // No event from the stop reaches the owner, which is going.
        m_player.disconnect();
        m_player.stop();
    }

    void play() override
    {
        if (m_failed)
            return;
        m_ended = false;
        m_player.play();
    }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    bool isPlaying() const override
    {
        return m_player.playbackState() == QMediaPlayer::PlayingState;
    }
    double position() const override
    {
        // Qt rewinds at the end; the bar stays full until the file is played again.
        return m_ended ? duration() : double(m_player.position()) / 1000.0;
    }
    double duration() const override { return double(m_player.duration()) / 1000.0; }

private:
    void onStatus(QMediaPlayer::MediaStatus status)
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
                m_events.started();
            }
            m_events.finished();
            break;
        default:
            break;
        }
    }

    void fail(const QString& text)
    {
        if (m_failed)
            return;
        m_failed = true;
        m_player.stop();
        m_events.failed(text);
    }

    Events m_events;
    QAudioOutput m_output;
    QMediaPlayer m_player;
    bool m_started = false;
    bool m_ended = false;
    bool m_failed = false;
};

kq::FilePlayback* open(const QUrl& file, kq::FilePlayback::Events events)
{
    return new MediaFilePlayback(file, std::move(events));
}

} // namespace

extern "C" Q_DECL_EXPORT const kq::playbackModule::Entries kq_module{
    kq::loadedModule::header<kq::playbackModule::Entries>(kq::playbackModule::kind),
    open,
};
