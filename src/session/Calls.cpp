/*
 * Turns the call screens' requests into server calls and keeps the flags the views bind to.
 * refresh recomputes the merge, host and recording flags from the live feed, the phone and the
 * signed-in user whenever one of them signals. Each guarded request coroutine first claims a key
 * in m_running through beginRunning, which a Running guard releases, so a duplicate is dropped. It
 * then goes through send, which reports a failure unless the answer is stale. setRecording does
 * not use send, so that an HTTP refusal can show the server's own words, which refusalText and
 * readableText reduce to plain text.
 */
#include "session/Calls.h"

#include "data/API.h"
#include "data/Endpoints.h"
#include "live/Live.h"
#include "session/DirectoryStore.h"
#include "session/FailureText.h"
#include "session/ScopedAnswer.h"
#include "session/SessionBodies.h"
#include "session/SessionScope.h"
#include "telephony/Phone.h"

#include <QPointer>

#include <algorithm>

namespace kq {

namespace {

// A '<' counts as the start of a tag only when a letter, '/', '!' or '?' follows it, so in "3 < 4"
// it stays text.
bool refusalStartsTag(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'/' || c == u'!' ||
           c == u'?';
}

bool refusalWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Where an element whose content is never shown (script, style, head) that opens at `at` ends,
// or -1 when none opens there or it is never closed. `unclosedFrom` remembers, per element,
// from where on no closing tag is left, so no stretch of the text is searched twice.
qsizetype refusalHiddenElementEnd(const QString& text, qsizetype at, qsizetype (&unclosedFrom)[3])
{
    static const QString names[3] = {QStringLiteral("script"), QStringLiteral("style"),
                                     QStringLiteral("head")};
    for (int n = 0; n < 3; ++n) {
        const QString& name = names[n];
        const qsizetype after = at + 1 + name.size();
        // The name must follow '<' directly (ignoring case) and must not run on into a longer
        // word. So "<header>" is not taken for head, while "<HEAD>" and "<head lang=x>" are.
        if (QStringView(text).mid(at + 1, name.size()).compare(name, Qt::CaseInsensitive) != 0 ||
            (after < text.size() && refusalWordCharacter(text.at(after))))
            continue;
        // An earlier search for this element already reached the end of the text without a closing
        // tag from unclosedFrom on, so none can follow an opening at or past that point. Example:
        // an unclosed "<script" at 10 stores 17, and a later "<script" at 40 (after = 47) returns
        // at once.
        if (unclosedFrom[n] >= 0 && after >= unclosedFrom[n])
            return -1;
        const QString closing = QStringLiteral("</") + name;
        for (qsizetype from = after;;) {
            const qsizetype found = text.indexOf(closing, from, Qt::CaseInsensitive);
            if (found < 0) {
                // Nothing closes this element from here on; later openings of it are answered
                // without searching again.
                unclosedFrom[n] = after;
                return -1;
            }
            // Whitespace may stand before the closing tag's '>', as in "</style >". Anything else,
            // as in "</styles>", is not a closing tag, and the search goes on one character past
            // it.
            qsizetype end = found + closing.size();
            while (end < text.size() && text.at(end).isSpace())
                ++end;
            if (end < text.size() && text.at(end) == u'>')
                return end + 1;
            from = found + 1;
        }
    }
    return -1;
}

// Markup of an error page: the text a person would read on it. One pass over the text, so a
// hostile page costs time in proportion to its length.
QString readableText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Past the last ">" no tag can close.
    const qsizetype lastClose = text.lastIndexOf(u'>');
    qsizetype unclosedFrom[3] = {-1, -1, -1};
    bool markup = false;
    for (qsizetype i = 0; i < text.size();) {
        // Any character that cannot open a tag is copied. Because i < lastClose, i + 1 lies inside
        // the text, and the indexOf below always finds a '>'.
        if (text.at(i) != u'<' || i >= lastClose || !refusalStartsTag(text.at(i + 1))) {
            out += text.at(i++);
            continue;
        }
        markup = true;
        // A script, style or head element is dropped whole, its content included, and no space
        // takes its place.
        if (const qsizetype end = refusalHiddenElementEnd(text, i, unclosedFrom); end > 0) {
            i = end;
            continue;
        }
        // Any other tag becomes one space, so "a<br>b" reads "a b" rather than "ab".
        out += u' ';
        i = text.indexOf(u'>', i + 1) + 1;
    }
    // Entities are decoded only when a tag was seen, so a plain-text refusal keeps a literal
    // "&amp;". "&amp;" is decoded last, so "&amp;lt;" ends as "&lt;", not "<".
    if (markup)
        out.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    // simplified trims both ends and folds runs of whitespace into one space, so
    // "<p>Not&nbsp;now</p>" ends as "Not now".
    return out.simplified();
}

// Keys of m_running: one request of each of these kinds runs at a time.
const QString mergeKey = QStringLiteral("merge");
const QString recordingKey = QStringLiteral("recording");
const QString lockKey = QStringLiteral("lock");
const QString endKey = QStringLiteral("end");

// A mute and a removal of the same participant share this key, so only one of them runs for that
// participant, while different participants proceed side by side.
QString participantKey(const QString& participantId)
{
    return QStringLiteral("participant:") + participantId;
}

} // namespace

// Holds a request's mark for as long as the coroutine that sends it runs.
class Calls::Running {
public:
    Running(Calls& calls, QString key) : m_calls(&calls), m_key(std::move(key)) {}
    ~Running()
    {
        // m_calls is a QPointer. If the Calls object was destroyed while the coroutine waited, no
        // mark is cleared on it.
        if (m_calls)
            m_calls->endRunning(m_key);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    QPointer<Calls> m_calls;
    QString m_key;
};

Calls::Calls(SessionScope& scope, Live& live, Phone& phone, QObject* parent)
    : ReportingFeature(scope, parent), m_live(live), m_phone(phone)
{
    // Any change to the live feed's calls, conference or followed call, or to the phone's active
    // or held call, recomputes the flags. The refresh call below gives them their first values.
    for (auto changed :
         {&Live::myCallsChanged, &Live::conferenceChanged, &Live::currentCallChanged})
        connect(&m_live, changed, this, &Calls::refresh);
    connect(&m_phone, &Phone::activeCallChanged, this, &Calls::refresh);
    connect(&m_phone, &Phone::heldCallChanged, this, &Calls::refresh);
    refresh();
}

Calls::~Calls() = default;

bool Calls::beginRunning(const QString& key)
{
    // A key already present means the same kind of request is on its way, and the caller then
    // sends nothing.
    if (m_running.contains(key))
        return false;
    m_running.insert(key);
    emit runningChanged();
    return true;
}

void Calls::endRunning(const QString& key)
{
    // remove returns false for a key that is not there, so no needless signal goes out.
    if (m_running.remove(key))
        emit runningChanged();
}

bool Calls::merging() const
{
    return m_running.contains(mergeKey);
}

bool Calls::changingRecording() const
{
    return m_running.contains(recordingKey);
}

bool Calls::changingLock() const
{
    return m_running.contains(lockKey);
}

bool Calls::endingConference() const
{
    return m_running.contains(endKey);
}

QStringList Calls::busyParticipants() const
{
    // participantKey of an empty id is the bare prefix. The keys {"merge", "participant:b",
    // "participant:a"} give ["a", "b"]; the sort makes the order stable, since a QSet keeps none.
    const QString prefix = participantKey({});
    QStringList ids;
    for (const QString& key : m_running) {
        if (key.startsWith(prefix))
            ids.append(key.mid(prefix.size()));
    }
    ids.sort();
    return ids;
}

std::optional<live::Participant> Calls::participant(const QString& participantId) const
{
    // Without a followed conference, or with no member of that id, the result is none, and the
    // request methods send nothing.
    const auto& conference = m_live.conference();
    if (!conference)
        return std::nullopt;
    for (const live::Participant& member : conference->participants) {
        if (member.id == participantId)
            return member;
    }
    return std::nullopt;
}

// Each task runs on by itself; none throws.
void Calls::requestMerge()
{
    mergeCalls();
}

void Calls::requestAddParticipant(const QString& text)
{
    // The directory is taken as it stands now and handed over by value, so the coroutine keeps its
    // own copy while it runs.
    addParticipant(text, m_directory ? m_directory->directory() : std::nullopt);
}

void Calls::requestParticipantMuted(const QString& participantId, bool muted)
{
    if (const auto member = participant(participantId))
        setMuted(*member, muted);
}

void Calls::requestParticipantRemoval(const QString& participantId)
{
    if (const auto member = participant(participantId))
        removeParticipant(*member);
}

void Calls::requestConferenceLocked(bool locked)
{
    setConferenceLocked(locked);
}

void Calls::requestConferenceEnd()
{
    endConference();
}

void Calls::requestRecording(bool recording)
{
    setRecording(recording);
}

QString Calls::recordingRefusedText()
{
    return tr("The server refused to change the recording.");
}

std::optional<QString> Calls::serverCallId(const std::optional<QString>& sipCallId) const
{
    if (!sipCallId)
        return std::nullopt;
    // The first of the user's calls that has a leg with this SIP call id wins. Calls without leg
    // data are skipped.
    for (const live::Call& call : m_live.myCalls()) {
        if (!call.myLegs)
            continue;
        if (std::any_of(call.myLegs->begin(), call.myLegs->end(),
                        [&](const live::Call::MyLeg& leg) { return leg.sipCallId == *sipCallId; }))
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
    // Both calls must be Connected; any other status of either gives none.
    if (active->status != Status::Connected || held->status != Status::Connected)
        return std::nullopt;
    const std::optional<QString> first = serverCallId(m_phone.sipCallId(active->uuid));
    if (!first)
        return std::nullopt;
    const std::optional<QString> second = serverCallId(m_phone.sipCallId(held->uuid));
    // Not compared with the first: a server that lists both legs under one call is asked to
    // merge that call with itself, and decides.
    if (!second)
        return std::nullopt;
    return MergePair{*first, *second};
}

void Calls::refresh()
{
    // Assigns a flag and emits its signal only when the value actually changes.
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
    // Read before m_canRecord is updated, so this holds the old offersRecording and a change in it
    // alone can still be signalled below.
    const bool offered = offersRecording();
    set(m_canRecord,
        m_live.currentCall().has_value() &&
            !(me && me->recording && *me->recording == QLatin1String("never")),
        &Calls::canRecordChanged);
    const auto& call = m_live.currentCall();
    const bool recording = call && call->recording.value_or(false);
    if (recording != m_recording) {
        m_recording = recording;
        emit recordingChanged();
    } else if (offersRecording() != offered) {
        emit recordingChanged();
    }
}

QCoro::Task<> Calls::send(QString path, QByteArray method, std::optional<QByteArray> body,
                          bool merge)
{
    // Without an API, nothing is sent and nothing is reported.
    API* api = m_scope.api();
    if (!api)
        co_return;
    const auto answer = co_await scopedAnswer(
        m_scope, this,
        [](API* api, QString path, QByteArray method, std::optional<QByteArray> body,
           bool merge) -> QCoro::Task<> {
            const API::Answer answer = co_await api->send(path, method, body);
            // Read only to prove the server understood; the conference comes on the live feed.
            if (merge)
                API::decodeAnswer<SessionAnswer>(answer.body, answer.status, path);
        }(api, path, method, body, merge));
    // A failure is reported only when the answer is neither stale nor for a feature that is gone;
    // success reports nothing.
    if (!answer.featureGone && !answer.stale && answer.failure)
        report(answer.failureText());
}

QCoro::Task<> Calls::mergeCalls()
{
    const std::optional<MergePair> pair = mergeTarget();
    // A merge while another runs, or no mergeable pair, sends nothing.
    if (!pair || !beginRunning(mergeKey))
        co_return;
    // Created only after beginRunning succeeded, so its destructor clears just the mark this call
    // set.
    const Running running(*this, mergeKey);
    // Built before the wait: GCC 12 destroys a temporary bound to a reference inside a
    // co_await expression twice.
    const QByteArray body = API::encode(SessionWithBody{pair->held});
    co_await send(Endpoints::callMerge(pair->active), "POST", body, true);
}

QCoro::Task<> Calls::addParticipant(QString text, std::optional<Directory> directory)
{
    const auto& conference = m_live.conference();
    // Not guarded by a running mark: each call sends its own request.
    if (!conference)
        co_return;
    // Starts as an external number with the text unchanged. Only an exact extension match turns it
    // into that user's id, and the first matching entry wins.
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
    const QString key = participantKey(participant.id);
    if (!conference || !beginRunning(key))
        co_return;
    const Running running(*this, key);
    const QByteArray body = API::encode(SessionMutedBody{muted});
    co_await send(Endpoints::participantMute(conference->id, participant.id), "POST", body);
}

QCoro::Task<> Calls::removeParticipant(live::Participant participant)
{
    const auto& conference = m_live.conference();
    const QString key = participantKey(participant.id);
    if (!conference || !beginRunning(key))
        co_return;
    const Running running(*this, key);
    co_await send(Endpoints::participant(conference->id, participant.id), "DELETE", std::nullopt);
}

QCoro::Task<> Calls::setConferenceLocked(bool locked)
{
    const auto& conference = m_live.conference();
    if (!conference || !beginRunning(lockKey))
        co_return;
    const Running running(*this, lockKey);
    const QByteArray body = API::encode(SessionLockedBody{locked});
    co_await send(Endpoints::conference(conference->id), "PATCH", body);
}

QCoro::Task<> Calls::endConference()
{
    const auto& conference = m_live.conference();
    if (!conference || !beginRunning(endKey))
        co_return;
    const Running running(*this, endKey);
    co_await send(Endpoints::conference(conference->id), "DELETE", std::nullopt);
}

QCoro::Task<> Calls::setRecording(bool recording)
{
    const auto& call = m_live.currentCall();
    API* api = m_scope.api();
    if (!call || !api || !beginRunning(recordingKey))
        co_return;
    const Running running(*this, recordingKey);
    // The path and the generation are taken before the wait, since the followed call and the
    // session may change while the request is out.
    const QString path = Endpoints::callRecording(call->id);
    const quint64 generation = m_scope.generation();
    QPointer<Calls> self(this);
    std::optional<QString> failure;
    try {
        co_await api->post(path, SessionRecordingBody{recording});
    } catch (const API::Failure& error) {
        // An HTTP refusal carries a body worth showing, which goes through refusalText. Other
        // failures get failureText.
        failure = error.kind() == API::Failure::Kind::Http ? refusalText(error.text())
                                                           : failureText(error);
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    // Reported only if this object still exists and the session generation is unchanged, so a late
    // answer after sign-out or a new session shows nothing.
    if (self && failure && m_scope.isCurrent(generation))
        report(*failure);
}

QString Calls::refusalText(const QString& whole)
{
    // What a person reads of a refusal is its start; the rest is never looked at.
    const QString body = whole.left(refusalInputLength);
    QString text = body;
    try {
        const SessionMessage message = JsonReader::readDocument<SessionMessage>(body.toUtf8());
        // message wins over statusMessage, and either wins over the raw body. A body that is not
        // such JSON stays as it is.
        text = message.message.value_or(message.statusMessage.value_or(body));
    } catch (const JsonReader::Error&) {
        // Not a message object: the body is the server's word.
    }
    text = readableText(text);
    // When nothing readable is left, for example a page holding only a script, the fixed text is
    // shown.
    if (text.isEmpty())
        return recordingRefusedText();
    // Cut to refusalTextLength characters counting the ellipsis. A 250-character text keeps its
    // first 199 (then trimmed) and gains one ellipsis, 200 at most.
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
    // Clears any reported error, then recomputes the flags from the current state.
    clearError();
    refresh();
}

} // namespace kq
