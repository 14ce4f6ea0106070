#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace kq {

// One audio file opened for playback: what the voicemail player needs of an audio back end.
// One instance per file, so nothing a previous file reports can reach the next one.
class AudioFilePlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts or resumes; after the end of the file, plays it again from the start.
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Seconds played; at the end of the file, the whole length.
    virtual double position() const = 0;
    // The file's length in seconds; 0 while it is not known.
    virtual double duration() const = 0;

signals:
    // The audio reached the output: the file opened and is being played.
    void started();
    // The end of the file was played.
    void finished();
    // The file is not audio that can be played, or the output refused it. Comes after play(),
    // whenever the back end finds out.
    void failed(const QString& text);
};

// Opens the file at a URL; the player reports problems through `failed` after play().
using AudioFileOpener = std::function<std::unique_ptr<AudioFilePlayer>(const QUrl& file)>;

} // namespace kq
