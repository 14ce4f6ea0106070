#pragma once

#include "data/Directory.h"
#include "live/Participant.h"
#include "session/ReportingFeature.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace kq {

class DirectoryStore;
class Live;
class Phone;

// What the call screens ask of the server about the calls the live feed follows: merging the
// active and the held call into a conference, steering that conference, and the call's
// recording. Nothing changes here on success: the server applies it and the live feed reports
// it. Failures are reported through `failed`. A request that is still running is not sent
// again (a second click on Merge, Record or a host action). Main thread only.
class Calls : public kq::ReportingFeature { // qualified for the QML type registrar
    Q_OBJECT
    Q_PROPERTY(bool canMerge READ canMerge NOTIFY canMergeChanged)
    Q_PROPERTY(bool isConferenceHost READ isConferenceHost NOTIFY isConferenceHostChanged)
    Q_PROPERTY(bool canRecord READ canRecord NOTIFY canRecordChanged)
    // The live feed says the followed call is being recorded.
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    // The recording control is offered: recording is allowed, or the call is recorded (so
    // that even a user whose policy is "never" can stop it).
    Q_PROPERTY(bool offersRecording READ offersRecording NOTIFY recordingChanged)
    // Requests on their way; the views disable the control that sent one.
    Q_PROPERTY(bool merging READ merging NOTIFY runningChanged)
    Q_PROPERTY(bool changingRecording READ changingRecording NOTIFY runningChanged)
    Q_PROPERTY(bool changingLock READ changingLock NOTIFY runningChanged)
    Q_PROPERTY(bool endingConference READ endingConference NOTIFY runningChanged)
    // The participants with a mute or a removal on its way, by id.
    Q_PROPERTY(QStringList busyParticipants READ busyParticipants NOTIFY runningChanged)

public:
    // The server call ids of the active call, then of the held call.
    struct MergePair {
        QString active;
        QString held;
        bool operator==(const MergePair&) const = default;
    };

    // Shown when the server refuses a recording change without saying why.
    static QString recordingRefusedText();
    // The longest server text a recording refusal shows.
    static constexpr qsizetype refusalTextLength = 200;
    // How much of a refusal's body is read at all.
    static constexpr qsizetype refusalInputLength = 16 * 1024;

    Calls(SessionScope& scope, Live& live, Phone& phone, QObject* parent = nullptr);
    ~Calls() override;

    // Both local calls connected, each found among the live feed's calls by its SIP call id,
    // and two different server calls; none otherwise.
    std::optional<MergePair> mergeTarget() const;
    bool canMerge() const { return m_canMerge; }
    bool isConferenceHost() const { return m_isHost; }
    // A followed call, and a recording policy other than "never".
    bool canRecord() const { return m_canRecord; }
    bool recording() const { return m_recording; }
    bool offersRecording() const { return m_canRecord || m_recording; }
    bool merging() const;
    bool changingRecording() const;
    bool changingLock() const;
    bool endingConference() const;
    QStringList busyParticipants() const;

    // Where a participant added by extension is looked up; the session sets it.
    void setDirectory(const DirectoryStore* directory) { m_directory = directory; }

    // Each sends nothing when what it acts on is absent. None throws.
    QCoro::Task<> mergeCalls();
    // A colleague whose extension is exactly `text` is added as that user; anything else as
    // the number entered, unchanged.
    QCoro::Task<> addParticipant(QString text, std::optional<Directory> directory);
    QCoro::Task<> setMuted(live::Participant participant, bool muted);
    QCoro::Task<> removeParticipant(live::Participant participant);
    QCoro::Task<> setConferenceLocked(bool locked);
    QCoro::Task<> endConference();
    // A refusal shows the server's own words (`message`, else `statusMessage`, else the body),
    // cut to a readable length; an empty refusal shows recordingRefusedText().
    QCoro::Task<> setRecording(bool recording);

    // The same for the views: each starts the request and returns at once. Participants are
    // named by their id in the followed conference; an unknown id sends nothing.
    Q_INVOKABLE void requestMerge();
    Q_INVOKABLE void requestAddParticipant(const QString& text);
    Q_INVOKABLE void requestParticipantMuted(const QString& participantId, bool muted);
    Q_INVOKABLE void requestParticipantRemoval(const QString& participantId);
    Q_INVOKABLE void requestConferenceLocked(bool locked);
    Q_INVOKABLE void requestConferenceEnd();
    Q_INVOKABLE void requestRecording(bool recording);

    // The text a recording refusal body gives.
    static QString refusalText(const QString& body);

    // Recomputes the derived properties; the session calls it when the signed-in user changes
    // (the live feed and the phone are followed here).
    void refresh();
    // Sign-out and reset: no error.
    void reset() override;
    // Nothing to load: everything here follows the live feed and the phone.
    QCoro::Task<> load() override;

signals:
    void canMergeChanged();
    void isConferenceHostChanged();
    void canRecordChanged();
    void recordingChanged();
    void runningChanged();

private:
    class Running;
    // Marks a kind of request as running; false when one already is.
    bool beginRunning(const QString& key);
    void endRunning(const QString& key);
    std::optional<live::Participant> participant(const QString& participantId) const;

    // The server call listing this SIP call id among the user's own legs.
    std::optional<QString> serverCallId(const std::optional<QString>& sipCallId) const;
    // Sends one request (checking a merge's answer); a failure is reported unless the session
    // moved on meanwhile.
    QCoro::Task<> send(QString path, QByteArray method, std::optional<QByteArray> body,
                       bool merge = false);

    Live& m_live;
    Phone& m_phone;
    bool m_canMerge = false;
    bool m_isHost = false;
    bool m_canRecord = false;
    bool m_recording = false;
    const DirectoryStore* m_directory = nullptr;
    QSet<QString> m_running;
};

} // namespace kq
