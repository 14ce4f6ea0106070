#pragma once

#include "AudioFilePlayer.h"
#include "FilePlayback.h"

#include <memory>

namespace kq {

// An audio file played by Qt Multimedia (GStreamer back end) on the default output, through
// the playback module (libkq_playback.so), loaded when the first file is opened. Where the
// module cannot be loaded, play() fails with the loader's reason.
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
    std::unique_ptr<FilePlayback> m_playback;
    // Why there is no playback.
    QString m_error;
};

} // namespace kq
