#pragma once

#include "AudioFilePlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace kq {

// An audio file played by Qt Multimedia (GStreamer back end) on the default output.
class MediaAudioFilePlayer final : public AudioFilePlayer {
    Q_OBJECT

public:
    explicit MediaAudioFilePlayer(const QUrl& file, QObject* parent = nullptr);
    ~MediaAudioFilePlayer() override;

    void play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override;
    double position() const override;
    double duration() const override;

    static std::unique_ptr<AudioFilePlayer> open(const QUrl& file);

private:
    void onStatus(QMediaPlayer::MediaStatus status);
    void fail(const QString& text);

    QAudioOutput m_output;
    QMediaPlayer m_player;
    bool m_started = false;
    bool m_ended = false;
    bool m_failed = false;
};

} // namespace kq
