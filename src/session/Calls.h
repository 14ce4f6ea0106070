#pragma once

#include "data/Directory.h"
#include "live/Participant.h"
#include "session/ReportingPart.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace kq {

class Live;
class Phone;

// What the call screens ask of the server about the calls the live feed follows: merging the
// active and the held call into a conference, steering that conference, and the call's
// recording. Nothing changes here on success: the server applies it and the live feed reports
// it. Failures are reported through `failed`. Main thread only.
class Calls : public kq::ReportingPart { // qualified for the QML type registrar
    Q_OBJECT
    Q_PROPERTY(bool canMerge READ canMerge NOTIFY canMergeChanged)
    Q_PROPERTY(bool isConferenceHost READ isConferenceHost NOTIFY isConferenceHostChanged)
    Q_PROPERTY(bool canRecord READ canRecord NOTIFY canRecordChanged)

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

    Calls(SessionScope& scope, Live& live, Phone& phone, QObject* parent = nullptr);
    ~Calls() override;

    // Both local calls connected, each found among the live feed's calls by its SIP call id,
    // and two different server calls; none otherwise.
    std::optional<MergePair> mergeTarget() const;
    bool canMerge() const { return m_canMerge; }
    bool isConferenceHost() const { return m_isHost; }
    // A followed call, and a recording policy other than "never".
    bool canRecord() const { return m_canRecord; }

    // Each sends nothing when what it acts on is absent. None throws.
    QCoro::Task<> mergeCalls();
    // For the views: the same, started and left to run; the live feed shows the result.
    Q_INVOKABLE void requestMerge();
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

private:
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
};

} // namespace kq
