#include "session/Calls.h"

#include "data/API.h"
#include "data/Endpoints.h"
#include "live/Live.h"
#include "session/FailureText.h"
#include "session/SessionBodies.h"
#include "session/SessionScope.h"
#include "telephony/Phone.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace kq {

namespace {

// Markup of an error page: the text a person would read on it.
QString readableText(QString text)
{
    static const QRegularExpression tag(QStringLiteral("<[A-Za-z/!?][^>]*>"));
    if (text.contains(tag)) {
        static const QRegularExpression hidden(
            QStringLiteral("<(script|style|head)\\b.*?</\\1\\s*>"),
            QRegularExpression::CaseInsensitiveOption |
                QRegularExpression::DotMatchesEverythingOption);
        text.remove(hidden);
        text.replace(tag, QStringLiteral(" "));
        text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    }
    return text.simplified();
}

} // namespace

Calls::Calls(SessionScope& scope, Live& live, Phone& phone, QObject* parent)
    : ReportingPart(scope, parent), m_live(live), m_phone(phone)
{
    for (auto changed :
         {&Live::myCallsChanged, &Live::conferenceChanged, &Live::currentCallChanged})
        connect(&m_live, changed, this, &Calls::refresh);
    connect(&m_phone, &Phone::activeCallChanged, this, &Calls::refresh);
    connect(&m_phone, &Phone::heldCallChanged, this, &Calls::refresh);
    refresh();
}

Calls::~Calls() = default;

QString Calls::recordingRefusedText()
{
    return tr("The server refused to change the recording.");
}

std::optional<QString> Calls::serverCallId(const std::optional<QString>& sipCallId) const
{
    if (!sipCallId)
        return std::nullopt;
    for (const Live::Call& call : m_live.myCalls()) {
        if (!call.myLegs)
            continue;
        if (std::any_of(call.myLegs->begin(), call.myLegs->end(),
                        [&](const Live::Call::MyLeg& leg) { return leg.sipCallId == *sipCallId; }))
            return call.id;
    }
    return std::nullopt;
}

std::optional<Calls::MergePair> Calls::mergeTarget() const
{
    const auto& active = m_phone.activeCall();
    const auto& held = m_phone.heldCall();
    if (!active || !held)
        return std::nullopt;
    using Status = Phone::ActiveCall::Status;
    if (active->status != Status::Connected || held->status != Status::Connected)
        return std::nullopt;
    const std::optional<QString> first = serverCallId(m_phone.sipCallId(active->uuid));
    if (!first)
        return std::nullopt;
    const std::optional<QString> second = serverCallId(m_phone.sipCallId(held->uuid));
    // Both legs under one server call: there is nothing to merge it with.
    if (!second || *second == *first)
        return std::nullopt;
    return MergePair{*first, *second};
}

void Calls::refresh()
{
    const auto set = [this](bool& member, bool value, void (Calls::*changed)()) {
        if (member == value)
            return;
        member = value;
        emit(this->*changed)();
    };
    const std::optional<Me> me = m_scope.me();
    const auto& conference = m_live.conference();
    set(m_canMerge, mergeTarget().has_value(), &Calls::canMergeChanged);
    set(m_isHost, me && conference && conference->hostUserId && *conference->hostUserId == me->id,
        &Calls::isConferenceHostChanged);
    set(m_canRecord,
        m_live.currentCall().has_value() &&
            !(me && me->recording && *me->recording == QLatin1String("never")),
        &Calls::canRecordChanged);
}

QCoro::Task<> Calls::send(QString path, QByteArray method, std::optional<QByteArray> body,
                          bool merge)
{
    API* api = m_scope.api();
    if (!api)
        co_return;
    const quint64 generation = m_scope.generation();
    QPointer<Calls> self(this);
    std::optional<QString> failure;
    try {
        const API::Answer answer = co_await api->send(path, method, body);
        // Read only to prove the server understood; the conference comes on the live feed.
        if (merge)
            API::decodeAnswer<SessionAnswer>(answer.body, answer.status, path);
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (self && failure && m_scope.isCurrent(generation))
        report(*failure);
}

void Calls::requestMerge()
{
    [[maybe_unused]] auto task = mergeCalls();
}

QCoro::Task<> Calls::mergeCalls()
{
    const std::optional<MergePair> pair = mergeTarget();
    if (!pair)
        co_return;
    // Built before the wait: GCC 12 destroys a temporary bound to a reference inside a
    // co_await expression twice.
    const QByteArray body = API::encode(SessionWithBody{pair->held});
    co_await send(Endpoints::callMerge(pair->active), "POST", body, true);
}

QCoro::Task<> Calls::addParticipant(QString text, std::optional<Directory> directory)
{
    const auto& conference = m_live.conference();
    if (!conference)
        co_return;
    SessionTarget target = SessionTarget::external(text);
    if (directory) {
        const auto user = std::find_if(directory->users.cbegin(), directory->users.cend(),
                                       [&text](const Directory::Entry& entry) {
                                           return entry.extension_ && *entry.extension_ == text;
                                       });
        if (user != directory->users.cend())
            target = SessionTarget::user(user->id);
    }
    const QByteArray body = API::encode(SessionTargetBody{target});
    co_await send(Endpoints::participants(conference->id), "POST", body);
}

QCoro::Task<> Calls::setMuted(live::Participant participant, bool muted)
{
    const auto& conference = m_live.conference();
    if (!conference)
        co_return;
    const QByteArray body = API::encode(SessionMutedBody{muted});
    co_await send(Endpoints::participantMute(conference->id, participant.id), "POST", body);
}

QCoro::Task<> Calls::removeParticipant(live::Participant participant)
{
    const auto& conference = m_live.conference();
    if (!conference)
        co_return;
    co_await send(Endpoints::participant(conference->id, participant.id), "DELETE", std::nullopt);
}

QCoro::Task<> Calls::setConferenceLocked(bool locked)
{
    const auto& conference = m_live.conference();
    if (!conference)
        co_return;
    const QByteArray body = API::encode(SessionLockedBody{locked});
    co_await send(Endpoints::conference(conference->id), "PATCH", body);
}

QCoro::Task<> Calls::endConference()
{
    const auto& conference = m_live.conference();
    if (!conference)
        co_return;
    co_await send(Endpoints::conference(conference->id), "DELETE", std::nullopt);
}

QCoro::Task<> Calls::setRecording(bool recording)
{
    const auto& call = m_live.currentCall();
    API* api = m_scope.api();
    if (!call || !api)
        co_return;
    const QString path = Endpoints::callRecording(call->id);
    const quint64 generation = m_scope.generation();
    QPointer<Calls> self(this);
    std::optional<QString> failure;
    try {
        co_await api->post(path, SessionRecordingBody{recording});
    } catch (const API::Failure& error) {
        failure = error.kind() == API::Failure::Kind::Http ? refusalText(error.text())
                                                           : failureText(error);
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (self && failure && m_scope.isCurrent(generation))
        report(*failure);
}

QString Calls::refusalText(const QString& body)
{
    QString text = body;
    try {
        const SessionMessage message = JsonReader::readDocument<SessionMessage>(body.toUtf8());
        text = message.message.value_or(message.statusMessage.value_or(body));
    } catch (const JsonReader::Error&) {
        // Not a message object: the body is the server's word.
    }
    text = readableText(text);
    if (text.isEmpty())
        return recordingRefusedText();
    if (text.size() > refusalTextLength)
        text = text.left(refusalTextLength - 1).trimmed() + QChar(0x2026);
    return text;
}

QCoro::Task<> Calls::load()
{
    co_return;
}

void Calls::reset()
{
    clearError();
    refresh();
}

} // namespace kq
