#pragma once

#include "devpbx/HttpReply.h"
#include "devpbx/HttpRequest.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QString>

#include <functional>

namespace kq {
class JsonReader;
}

namespace kq::devpbx {

class Company;
class DevPbx;

// The dashboard's REST interface over the fixture company: the signed-in user, forwarding,
// devices, directory, call log, queues, voicemail, pictures, recording and conferences.
// Changes live as long as the server: in the company document (so a later read shows them),
// in the live feed (calls and conferences), and here (uploaded pictures, device passwords).
// Unknown ids answer 404, malformed bodies 400, a body of the wrong media type 415.
class RestApi {
public:
    explicit RestApi(DevPbx& pbx);

    // What in the company a request would fail to read, naming the key ("calls[3]: key
    // \"startAt\" ..."); empty when every answer reads.
    static QString problem(const Company& company);

    // Gives every queue of the company a live board (agents in their states, as many callers
    // waiting as the queue says) and ends the boards of queues it does not have.
    void publishQueueBoards();

    // The call-log page size when the client names none, and the most it may ask for.
    static constexpr int defaultLimit = 50;
    static constexpr int maxLimit = 200;
    // The length of a recording whose message has no duration.
    static constexpr double defaultRecordingS = 3.0;

private:
    struct Picture {
        QByteArray bytes;
        QByteArray type;
    };
    using Member = HttpReply (RestApi::*)(const HttpRequest&);
    void on(const QByteArray& method, const QString& pattern, Member member);

    HttpReply me(const HttpRequest& request);
    HttpReply patchUser(const HttpRequest& request);
    HttpReply putForwarding(const HttpRequest& request);
    HttpReply putAppDevice(const HttpRequest& request);
    HttpReply deleteDevice(const HttpRequest& request);
    HttpReply directory(const HttpRequest& request);
    HttpReply calls(const HttpRequest& request);
    HttpReply myQueues(const HttpRequest& request);
    HttpReply queueAgent(const HttpRequest& request);
    HttpReply callRecording(const HttpRequest& request);
    HttpReply callMerge(const HttpRequest& request);
    HttpReply voicemailMessages(const HttpRequest& request);
    HttpReply patchVoicemailMessage(const HttpRequest& request);
    HttpReply deleteVoicemailMessage(const HttpRequest& request);
    HttpReply voicemailAudio(const HttpRequest& request);
    HttpReply putAvatar(const HttpRequest& request);
    HttpReply deleteAvatar(const HttpRequest& request);
    HttpReply picture(const HttpRequest& request);
    HttpReply addParticipant(const HttpRequest& request);
    HttpReply muteParticipant(const HttpRequest& request);
    HttpReply removeParticipant(const HttpRequest& request);
    HttpReply patchConference(const HttpRequest& request);
    HttpReply deleteConference(const HttpRequest& request);

    Company& company() const;
    // When the caller at `position` of a queue's fixture callers began to wait, in milliseconds
    // since 1970 (as the live board gives it).
    double waitingSince(const QString& queueId, qint64 position, qint64 callers);
    // The id of the signed-in user's voicemail box that holds the message, or a 404 refusal
    // (another user's messages are as unknown as missing ones).
    QString boxOfMessage(const QString& messageId) const;
    void editMessages(const QString& boxId, const std::function<void(QJsonArray&)>& edit);
    // The conference of the live feed, or a 404 refusal.
    QJsonObject conference(const QString& id) const;
    void requireParticipant(const QJsonObject& conference, const QString& participantId) const;
    // A new, unmuted participant for `party`, with the next participant id.
    QJsonObject newParticipant(const QJsonObject& party);

    DevPbx& m_pbx;
    QHash<QString, Picture> m_pictures;       // uploaded, by user id
    QHash<QString, QString> m_passwords;      // SIP password, by device id
    QHash<QString, QDateTime> m_waitingSince; // "queue/position"
    int m_conferenceCount = 0;
    int m_participantCount = 0;
};

} // namespace kq::devpbx
