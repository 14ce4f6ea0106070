#pragma once

#include "AudioFilePlayer.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace kq {

// Plays one voicemail message at a time and publishes how far it got, for the voicemail rows.
// The screen hands it the message's downloaded file and id. Its position is sampled every
// 0.2 s while a message is loaded; unchanged values notify nobody. Main thread only.
class VoicemailPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The id of the loaded message; empty when nothing is loaded.
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    // The played fraction, 0 to 1, and the played time in seconds.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)

public:
    // Plays through Qt Multimedia.
    explicit VoicemailPlayer(QObject* parent = nullptr);
    // `startLimit`: how long a playing file may take to reach the output before it counts as
    // failed.
    VoicemailPlayer(AudioFileOpener opener, std::chrono::milliseconds interval,
                    std::chrono::milliseconds startLimit = defaultStartLimit,
                    QObject* parent = nullptr);
    ~VoicemailPlayer() override;

    const QString& current() const { return m_current; }
    bool playing() const { return m_playing; }
    double progress() const { return m_progress; }
    double elapsed() const { return m_elapsed; }

    // Stops what was loaded, then loads and plays the file as message `id`. A file that turns
    // out not to play unloads the player again and ends in failed().
    Q_INVOKABLE void start(const QUrl& file, const QString& id);
    // Pauses or resumes the loaded message; after its end, plays it again.
    Q_INVOKABLE void toggle();
    // Ends playback and unloads.
    Q_INVOKABLE void stop();

    static constexpr std::chrono::milliseconds sampleInterval{200};
    static constexpr std::chrono::milliseconds defaultStartLimit{10000};

signals:
    void currentChanged();
    void playingChanged();
    void progressChanged();
    void elapsedChanged();
    // The message's audio is being played (the screen marks it read then, not before).
    void started(const QString& id);
    // The message's file could not be played; the player is unloaded already.
    void failed(const QString& id, const QString& text);

private:
    void tick();
    void fail(QString id, const QString& text);
    void setCurrent(const QString& id);
    void setPlaying(bool playing);
    void setProgress(double progress);
    void setElapsed(double elapsed);

    AudioFileOpener m_opener;
    std::unique_ptr<AudioFilePlayer> m_audio;
    QTimer m_timer;
    // Runs while the loaded file plays but has not reached the output yet.
    QTimer m_startWatch;
    bool m_reachedOutput = false;
    quint64 m_loads = 0;
    QString m_current;
    bool m_playing = false;
    double m_progress = 0;
    double m_elapsed = 0;
};

} // namespace kq
