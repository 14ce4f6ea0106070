#include "VoicemailPlayer.h"

#include "MediaAudioFilePlayer.h"

#include <algorithm>
#include <cmath>

namespace kq {

VoicemailPlayer::VoicemailPlayer(QObject* parent)
    : VoicemailPlayer(&MediaAudioFilePlayer::open, sampleInterval, defaultStartLimit, parent)
{}

VoicemailPlayer::VoicemailPlayer(AudioFileOpener opener, std::chrono::milliseconds interval,
                                 std::chrono::milliseconds startLimit, QObject* parent)
    : QObject(parent), m_opener(std::move(opener))
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &VoicemailPlayer::tick);
    m_startWatch.setSingleShot(true);
    m_startWatch.setInterval(startLimit);
    connect(&m_startWatch, &QTimer::timeout, this,
            [this] { fail(m_current, tr("The voicemail could not be played.")); });
}

VoicemailPlayer::~VoicemailPlayer() = default;

void VoicemailPlayer::start(const QUrl& file, const QString& id)
{
    stop();
    std::unique_ptr<AudioFilePlayer> audio = m_opener(file);
    if (!audio) {
        fail(id, tr("The voicemail could not be played."));
        return;
    }
    AudioFilePlayer* const loaded = audio.get();
    // Each file has its own back-end object, and what it reports counts only while it is the
    // loaded one: a late end or error of the previous message never reaches the next. Counted,
    // not compared by address: a new object may take the address of a deleted one.
    const quint64 load = ++m_loads;
    const auto isLoaded = [this, load] { return m_audio && m_loads == load; };
    connect(
        loaded, &AudioFilePlayer::finished, this,
        [this, isLoaded] {
            if (!isLoaded())
                return;
            setPlaying(false);
            setProgress(1.0);
        },
        Qt::QueuedConnection);
    connect(loaded, &AudioFilePlayer::started, this, [this, isLoaded, id] {
        if (!isLoaded() || m_reachedOutput)
            return;
        m_reachedOutput = true;
        m_startWatch.stop();
        emit started(id);
    });
    connect(
        loaded, &AudioFilePlayer::failed, this,
        [this, isLoaded, id](const QString& text) {
            if (isLoaded())
                fail(id, text);
        },
        Qt::QueuedConnection);

    m_audio = std::move(audio);
    m_reachedOutput = false;
    m_audio->play();
    setCurrent(id);
    setPlaying(true);
    m_timer.start();
    m_startWatch.start();
}

void VoicemailPlayer::fail(QString id, const QString& text)
{
    stop();
    emit failed(id, text);
}

void VoicemailPlayer::toggle()
{
    if (!m_audio)
        return;
    if (m_audio->isPlaying())
        m_audio->pause();
    else
        m_audio->play();
    setPlaying(m_audio->isPlaying());
    // Paused before the sound came out: the wait for it starts again on resume.
    if (!m_reachedOutput) {
        if (m_playing)
            m_startWatch.start();
        else
            m_startWatch.stop();
    }
}

void VoicemailPlayer::stop()
{
    m_timer.stop();
    m_startWatch.stop();
    if (m_audio) {
        m_audio->stop();
        // Queued reports of this file may still be on their way; they find it unloaded.
        m_audio.release()->deleteLater();
    }
    setCurrent({});
    setPlaying(false);
    setProgress(0);
    setElapsed(0);
}

void VoicemailPlayer::tick()
{
    if (!m_audio)
        return;
    const double position = m_audio->position();
    const double duration = m_audio->duration();
    setElapsed(position);
    setProgress(duration > 0 ? std::clamp(position / duration, 0.0, 1.0) : 0.0);
}

void VoicemailPlayer::setCurrent(const QString& id)
{
    if (id == m_current)
        return;
    m_current = id;
    emit currentChanged();
}

void VoicemailPlayer::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    emit playingChanged();
}

void VoicemailPlayer::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

void VoicemailPlayer::setElapsed(double elapsed)
{
    if (elapsed == m_elapsed)
        return;
    m_elapsed = elapsed;
    emit elapsedChanged();
}

} // namespace kq
