#pragma once

#include "platform/LoadedModule.h"

#include <QString>

#include <functional>

class QUrl;

namespace kq {

// One audio file played on the default output, as the playback module makes it (see
// PlaybackModule.cpp): a plain interface, so that Qt Multimedia and the sound libraries it
// pulls in are loaded with the first voicemail played, not at start. The events arrive on the
// thread that made it.
class FilePlayback {
public:
    struct Events {
        // The audio reached the output.
        std::function<void()> started;
        // The end of the file was played.
        std::function<void()> finished;
        // The file could not be played; the back end's text, possibly empty.
        std::function<void(const QString& text)> failed;
    };

    virtual ~FilePlayback() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Seconds played; at the end of the file, the whole length.
    virtual double position() const = 0;
    // Seconds; 0 while not known.
    virtual double duration() const = 0;
};

// The playback module, libkq_playback.so, and its entry table (LoadedModule.h).
namespace playbackModule {

inline constexpr char fileName[] = "libkq_playback.so";
inline constexpr char kind[] = "playback";

struct Entries {
    loadedModule::Header header;
    // A new playback of `file`, the caller's to delete.
    FilePlayback* (*open)(const QUrl& file, FilePlayback::Events events);
};

} // namespace playbackModule

} // namespace kq
