#pragma once

#include "AudioFilePlayer.h"

#include <QList>
#include <QPointer>

namespace kq::test {

// An audio file that plays only when the test says so: it reports start, end and failure on
// request and answers position and length as set.
class FakeAudioFilePlayer final : public AudioFilePlayer {
    Q_OBJECT
public:
    explicit FakeAudioFilePlayer(QUrl file) : file(std::move(file)) {}

    void play() override { playing = playRefused ? false : true; }
    void pause() override { playing = false; }
    void stop() override
    {
        playing = false;
        stopped = true;
    }
    bool isPlaying() const override { return playing; }
    double position() const override { return at; }
    double duration() const override { return length; }
    // Plays to the end of the file, as a back end reports it.
    void end()
    {
        at = length;
        playing = false;
        emit finished();
    }

    QUrl file;
    bool playing = false;
    bool playRefused = false;
    bool stopped = false;
    double at = 0;
    double length = 10;
};

// Opens fake files and keeps a weak list of them, newest last.
struct FakeAudio {
    QList<QPointer<FakeAudioFilePlayer>> opened;

    AudioFileOpener opener()
    {
        return [this](const QUrl& file) {
            auto audio = std::make_unique<FakeAudioFilePlayer>(file);
            opened.append(audio.get());
            return audio;
        };
    }
    FakeAudioFilePlayer* last() const { return opened.isEmpty() ? nullptr : opened.last().data(); }
};

} // namespace kq::test
