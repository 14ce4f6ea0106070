/*
 * Keeps the forwarding editor's working copy of the four rules, loaded from a Profile and saved
 * back to it. value() and label() turn each rule's Target into what its row shows, taking names
 * from the DirectoryStore when one is set. choose(), chooseNumber() and stepRingTime() edit the
 * draft, each edit emitting draftChanged. edited() compares the draft with the profile's current
 * rules. saveDraft() sends a snapshot and signals saved only if the draft still equals it.
 */
#include "ForwardingDraft.h"

#include "DialableText.h"
#include "session/DirectoryStore.h"
#include "session/Profile.h"

#include <algorithm>

namespace kq::ui {

namespace {

std::optional<QString> nameIn(const QList<Directory::Entry>& entries, const QString& id)
{
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&id](const Directory::Entry& e) { return e.id == id; });
    if (found == entries.end())
        return std::nullopt;
    return found->name;
}

} // namespace

ForwardingDraft::ForwardingDraft(QObject* parent) : QObject(parent) {}

ForwardingDraft::~ForwardingDraft() = default;

void ForwardingDraft::setProfile(Profile* profile)
{
    if (m_profile == profile)
        return;
    if (m_profile)
        disconnect(m_profile, nullptr, this, nullptr);
    m_profile = profile;
    // A profile change only re-emits draftChanged, so `edited` is asked again while the user's
    // edits stay.
    if (m_profile)
        connect(m_profile, &Profile::forwardingChanged, this, &ForwardingDraft::draftChanged);
    // A new profile replaces the draft with its rules, discarding edits.
    load();
    emit sourcesChanged();
}

void ForwardingDraft::setDirectory(DirectoryStore* directory)
{
    if (m_directory == directory)
        return;
    if (m_directory)
        disconnect(m_directory, nullptr, this, nullptr);
    m_directory = directory;
    // Names follow the directory as it loads.
    if (m_directory)
        connect(m_directory, &DirectoryStore::directoryChanged, this,
                &ForwardingDraft::draftChanged);
    emit sourcesChanged();
    emit draftChanged();
}

ForwardingRuleValue ForwardingDraft::noAnswer() const
{
    if (!m_draft.noAnswer)
        return value(std::nullopt);
    return value(m_draft.noAnswer->target);
}

bool ForwardingDraft::edited() const
{
    // Without a profile the draft is compared with empty rules.
    const Forwarding stored = m_profile ? m_profile->forwarding() : Forwarding{};
    return m_draft != stored;
}

void ForwardingDraft::load()
{
    m_draft = m_profile ? m_profile->forwarding() : Forwarding{};
    emit draftChanged();
}

ForwardingRuleValue ForwardingDraft::value(const std::optional<Target>& target) const
{
    if (!target)
        return {false, tr("Off"), {}};
    // Only an outside number fills `number`.
    const bool external = target->kind() == Target::Kind::External;
    return {true, label(*target), external ? target->value() : QString()};
}

QString ForwardingDraft::label(const Target& target) const
{
    const std::optional<Directory>* directory = m_directory ? &m_directory->directory() : nullptr;
    // The member pointer picks which list to search. Without a store, without a loaded directory,
    // or with an unknown id, the fallback word is shown.
    const auto named = [&](QList<Directory::Entry> Directory::*list, const QString& fallback) {
        if (directory && *directory)
            if (std::optional<QString> name = nameIn((**directory).*list, target.value()))
                return *name;
        return fallback;
    };
    switch (target.kind()) {
    case Target::Kind::User:
        return named(&Directory::users, tr("Colleague"));
    case Target::Kind::Group:
        return named(&Directory::groups, tr("Group"));
    case Target::Kind::Flow:
        return named(&Directory::flows, tr("Call flow"));
    case Target::Kind::Voicemail:
        return tr("My voicemail");
    case Target::Kind::External:
        return target.value();
    case Target::Kind::Hangup:
        return tr("Hang up");
    case Target::Kind::Unknown:
        break;
    }
    // A kind this version does not know: its own name, so the row is not blank.
    return target.typeText();
}

void ForwardingDraft::setTarget(Rule rule, std::optional<Target> target)
{
    switch (rule) {
    case Rule::Always:
        m_draft.always = std::move(target);
        break;
    case Rule::Busy:
        m_draft.busy = std::move(target);
        break;
    case Rule::NoAnswer:
        // Turning the rule off drops its ring time; a new target keeps the current time or starts
        // at firstRing, 20 s.
        if (!target)
            m_draft.noAnswer.reset();
        else
            m_draft.noAnswer = Forwarding::NoAnswer{
                m_draft.noAnswer ? m_draft.noAnswer->afterS : firstRing, std::move(*target)};
        break;
    case Rule::Offline:
        m_draft.offline = std::move(target);
        break;
    }
    emit draftChanged();
}

void ForwardingDraft::choose(Rule rule, Choice choice, const QString& value)
{
    switch (choice) {
    case Choice::Off:
        setTarget(rule, std::nullopt);
        return;
    case Choice::Voicemail:
        // Without a profile or a voicemail box, nothing changes and no signal is emitted.
        if (m_profile && !m_profile->voicemailBoxId().isEmpty())
            setTarget(rule, Target::voicemail(m_profile->voicemailBoxId()));
        return;
    case Choice::Colleague:
        // An empty id is ignored, leaving the rule as it was.
        if (!value.isEmpty())
            setTarget(rule, Target::user(value));
        return;
    case Choice::Group:
        if (!value.isEmpty())
            setTarget(rule, Target::group(value));
        return;
    case Choice::Number:
        chooseNumber(rule, value);
        return;
    case Choice::Hangup:
        setTarget(rule, Target::hangup());
        return;
    }
}

QString ForwardingDraft::typedNumber(const QString& text)
{
    const QString kept = pastedNumber(text);
    const QList<uint> points = kept.toUcs4();
    // QChar::isNumber accepts any Unicode number, not only ASCII digits, and is tested per code
    // point.
    const bool number = std::any_of(points.cbegin(), points.cend(),
                                    [](uint c) { return QChar::isNumber(char32_t(c)); });
    return number ? kept : QString();
}

bool ForwardingDraft::chooseNumber(Rule rule, const QString& text)
{
    const QString number = typedNumber(text);
    if (number.isEmpty())
        return false;
    setTarget(rule, Target::external(number));
    return true;
}

void ForwardingDraft::stepRingTime(int direction)
{
    // Only the unanswered rule has a ring time, and direction 0 is no step.
    if (!m_draft.noAnswer || direction == 0)
        return;
    const qint64 now = m_draft.noAnswer->afterS;
    // One step from the time as it is (a time the server sent off the step, 22 s, stays off it:
    // 27 s, 17 s), within the range; a time outside the range steps to its nearer end.
    qint64 next =
        std::clamp(now + (direction > 0 ? ringStep : -ringStep), shortestRing, longestRing);
    // For example, 350 s stepped shorter gives 300, while stepped longer it also gives 300 and is
    // rejected below; 3 s stepped longer gives 5.
    if (now < shortestRing || now > longestRing)
        next = now < shortestRing ? shortestRing : longestRing;
    // A step never goes the other way: a time beyond the range moves only towards it.
    if (direction > 0 ? next <= now : next >= now)
        return;
    m_draft.noAnswer->afterS = next;
    emit draftChanged();
}

void ForwardingDraft::save()
{
    // The task is not awaited; the view learns the outcome through savingChanged, draftChanged and
    // saved.
    [[maybe_unused]] auto task = saveDraft();
}

QCoro::Task<bool> ForwardingDraft::saveDraft()
{
    // A save while one is running returns false at once rather than queueing.
    if (m_saving || !m_profile)
        co_return false;
    // Tells after the await whether this object was destroyed meanwhile, in which case no member
    // is touched.
    QPointer<ForwardingDraft> self(this);
    // A copy is sent, so edits made during the await can be compared with it afterwards.
    const Forwarding sent = m_draft;
    setSaving(true);
    const bool ok = co_await m_profile->saveForwarding(sent);
    if (!self)
        co_return ok;
    setSaving(false);
    // The stored rules changed: `edited` is asked again.
    emit draftChanged();
    // saved is withheld when the draft changed during the save, so the editor stays open on the
    // newer edits.
    if (ok && m_draft == sent)
        emit saved();
    co_return ok;
}

void ForwardingDraft::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged();
}

} // namespace kq::ui
