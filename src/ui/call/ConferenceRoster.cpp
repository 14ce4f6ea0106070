/*
 * Builds the conference view's rows from the roster held, the signed-in id and the directory, and
 * keeps the list model in step with them. Each update first indexes the rows held by participant
 * id and repeat (heldByKey), then builds the new rows in display order (rowsNow). apply() then
 * matches the two: held rows whose old places keep their order stay, the rest are removed and
 * inserted again, and staying rows that now show something else get dataChanged. Rows point into
 * m_conference's participants instead of holding their own, so the old conference must outlive the
 * update that replaces it.
 */
#include "ConferenceRoster.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kq::ui {

namespace {

// Positions in `sequence` of one longest strictly increasing run through it (not contiguous),
// in order.
std::vector<qsizetype> longestIncreasing(const std::vector<qsizetype>& sequence)
{
    // ends[k] is the position of the smallest value ending a run of length k + 1, so the values at
    // ends ascend and lower_bound can search them; before[at] links each position to the one
    // preceding it in its run.
    std::vector<qsizetype> ends; // the position ending the best run of each length
    std::vector<qsizetype> before(sequence.size(), -1);
    for (qsizetype at = 0; at < qsizetype(sequence.size()); ++at) {
        // Finds the first run end whose value is not below sequence[at]. The test is strict, so an
        // equal value replaces that end rather than extending the run. For [2, 0, 1, 3]: 2 starts
        // ends, 0 replaces it, and 1 and 3 extend it, giving ends [1, 2, 3].
        const auto place = std::lower_bound(
            ends.begin(), ends.end(), sequence[at],
            [&sequence](qsizetype end, qsizetype value) { return sequence[end] < value; });
        if (place != ends.begin())
            before[at] = *(place - 1);
        if (place == ends.end())
            ends.push_back(at);
        else
            *place = at;
    }
    // Walks back from the last end through before, filling run from its back. For [2, 0, 1, 3] the
    // walk visits 3, 2, 1, so run is [1, 2, 3]. An empty sequence starts at −1 and returns an
    // empty run.
    std::vector<qsizetype> run(ends.size());
    for (qsizetype at = ends.empty() ? -1 : ends.back(), i = qsizetype(run.size()) - 1; at >= 0;
         at = before[at], --i)
        run[i] = at;
    return run;
}

} // namespace

ConferenceRoster::ConferenceRoster(QObject* parent) : QAbstractListModel(parent) {}

bool ConferenceRoster::isMe(const live::Participant& participant,
                            const std::optional<QString>& meId)
{
    // A user id missing on either side is never the user, even when both are missing.
    return meId && participant.party.userId && *participant.party.userId == *meId;
}

ConferenceRoster::JoinKey ConferenceRoster::joinKey(const live::Participant& participant)
{
    // No join time sorts first (kind 0), a readable instant next, and a text with no instant last
    // (kind 2). Kinds 0 and 2 carry a default instant, so all rows of one such kind tie.
    if (!participant.joinedAt)
        return {0, {}};
    if (const auto instant = participant.joinedAt->instant())
        return {1, *instant};
    return {2, {}};
}

QList<ConferenceRoster::Row> ConferenceRoster::sorted(QList<Row> rows)
{
    // Stable, so rows with equal keys keep the order they came in; returning x.isMe puts the
    // user's own row before every other.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        if (x.isMe != y.isMe)
            return x.isMe;
        return x.joined < y.joined;
    });
    return rows;
}

QList<live::Participant> ConferenceRoster::ordered(QList<live::Participant> participants,
                                                   const std::optional<QString>& meId)
{
    QList<Row> rows;
    rows.reserve(participants.size());
    // Each Row points into `participants`, a by-value parameter that lives until out has copied
    // them in sorted order.
    for (const live::Participant& participant : std::as_const(participants))
        rows.append(
            Row{&participant, isMe(participant, meId), std::nullopt, joinKey(participant), 0});
    QList<live::Participant> out;
    out.reserve(rows.size());
    for (const Row& row : sorted(std::move(rows)))
        out.append(*row.participant);
    return out;
}

std::optional<AvatarRef> ConferenceRoster::picture(const live::Participant& participant,
                                                   const DirectoryStore* directory)
{
    // No user id on the participant, no directory, or an id the directory has no user for all give
    // no picture.
    if (!participant.party.userId || !directory)
        return std::nullopt;
    const DirectoryStore::Entry* user = directory->user(*participant.party.userId);
    return user ? user->avatar : std::nullopt;
}

QString ConferenceRoster::displayName(const live::Participant& participant)
{
    return participant.party.name.value_or(participant.party.number);
}

bool ConferenceRoster::Row::shows(const Row& other) const
{
    // Rows compare by what the view shows. Held rows point into the old conference and new rows
    // into the new one, so participants are compared by value.
    return isMe == other.isMe && avatar == other.avatar && *participant == *other.participant;
}

void ConferenceRoster::setConference(const live::Conference& conference)
{
    // An equal conference changes nothing: no row edits and no signal.
    if (conference == m_conference)
        return;
    // The rows held point into the roster before until the new one is applied.
    const live::Conference before = std::exchange(m_conference, conference);
    update();
    emit conferenceChanged();
}

void ConferenceRoster::setMeId(const QString& meId)
{
    if (meId == m_meId)
        return;
    // The id decides every row's isMe and so its place, hence the full update.
    m_meId = meId;
    emit meIdChanged();
    update();
}

void ConferenceRoster::setDirectory(DirectoryStore* directory)
{
    if (directory == m_directory)
        return;
    // Drops the watch on the old store so its changes no longer reach this model. A null store
    // leaves no watch, and rowsNow then finds no pictures.
    disconnect(m_directoryWatch);
    m_directory = directory;
    if (directory)
        m_directoryWatch =
            connect(directory, &DirectoryStore::directoryChanged, this, &ConferenceRoster::update);
    emit directoryChanged();
    update();
}

QHash<ConferenceRoster::Key, qsizetype> ConferenceRoster::heldByKey() const
{
    QHash<Key, qsizetype> held;
    held.reserve(m_rows.size());
    // Keys view the ids inside the participants the rows point to, so this map holds only while
    // those participants live and m_rows is unchanged.
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        held.insert({m_rows.at(i).participant->id, m_rows.at(i).repeat}, i);
    return held;
}

QList<ConferenceRoster::Row> ConferenceRoster::rowsNow(const QHash<Key, qsizetype>& held) const
{
    const std::optional<QString> me = m_meId.isEmpty() ? std::nullopt : std::optional(m_meId);
    QList<Row> rows;
    rows.reserve(m_conference.participants.size());
    for (const live::Participant& participant : m_conference.participants) {
        // A join time of the same text keeps the instant read before.
        const qsizetype at = held.value({participant.id, 0}, -1);
        const live::Participant* before = at >= 0 ? m_rows.at(at).participant : nullptr;
        // Reuses the held join key only when both have no join time or both have the same raw
        // text; otherwise joinKey reads it again.
        const bool sameJoin =
            before && before->joinedAt.has_value() == participant.joinedAt.has_value() &&
            (!participant.joinedAt || before->joinedAt->raw() == participant.joinedAt->raw());
        Row row{&participant, isMe(participant, me), picture(participant, m_directory),
                sameJoin ? m_rows.at(at).joined : joinKey(participant), 0};
        rows.append(std::move(row));
    }
    rows = sorted(std::move(rows));

    // An id the roster holds more than once has its repeats numbered in the order shown.
    QHash<QStringView, int> seen;
    seen.reserve(rows.size());
    // Numbered after sorting, so for an id held twice the one shown first is repeat 0 and the
    // other repeat 1, and apply matches each with the held row of the same repeat.
    for (Row& row : rows)
        row.repeat = seen[row.participant->id]++;
    return rows;
}

void ConferenceRoster::update()
{
    const QHash<Key, qsizetype> held = heldByKey();
    apply(rowsNow(held), held);
}

void ConferenceRoster::apply(QList<Row> next, const QHash<Key, qsizetype>& held)
{
    const int before = count();

    // The new rows that were held before, with where they were. Those whose places keep their
    // order among each other stay (as many as can); the others leave and come back in their
    // new place.
    std::vector<qsizetype> heldAt;
    std::vector<qsizetype> nextAt;
    for (qsizetype j = 0; j < next.size(); ++j) {
        // heldAt gets the old places in new order and nextAt the matching new places, so one index
        // `at` addresses both.
        const qsizetype i = held.value({next.at(j).participant->id, next.at(j).repeat}, -1);
        if (i >= 0) {
            heldAt.push_back(i);
            nextAt.push_back(j);
        }
    }
    std::vector<bool> stays(m_rows.size(), false);
    std::vector<bool> kept(next.size(), false);
    const auto keep = [&](qsizetype at) {
        stays[heldAt[at]] = true;
        kept[nextAt[at]] = true;
    };
    // In order already, every matched row stays; otherwise only one longest increasing run does.
    // For held rows A, B, C shown as C, A, B, heldAt is [2, 0, 1]: A and B stay, and C leaves row
    // 2 and comes back at row 0.
    if (std::is_sorted(heldAt.begin(), heldAt.end())) {
        for (qsizetype at = 0; at < qsizetype(heldAt.size()); ++at)
            keep(at);
    } else {
        for (const qsizetype at : longestIncreasing(heldAt))
            keep(at);
    }

    // Runs of rows that leave and of rows that come: one edit each.
    const auto runs = [](const std::vector<bool>& staying) {
        int n = 0;
        for (std::size_t i = 0; i < staying.size(); ++i)
            n += !staying[i] && (i == 0 || staying[i - 1]);
        return n;
    };
    // Above mostEdits, the whole list is swapped in one reset.
    if (runs(stays) + runs(kept) > mostEdits) {
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
    } else {
        // From the end, so that the places of the rows before stay as they were.
        for (qsizetype last = m_rows.size() - 1; last >= 0; --last) {
            if (stays[last])
                continue;
            qsizetype first = last;
            while (first > 0 && !stays[first - 1])
                --first;
            beginRemoveRows({}, int(first), int(last));
            m_rows.remove(first, last - first + 1);
            endRemoveRows();
            // last is set to first, and the loop's decrement then moves just past the removed run.
            last = first;
        }
        // After the removals m_rows holds only the staying rows, in next's order, so inserting
        // runs at ascending places puts each row at its index in next.
        for (qsizetype first = 0; first < next.size(); ++first) {
            if (kept[first])
                continue;
            qsizetype last = first;
            while (last + 1 < next.size() && !kept[last + 1])
                ++last;
            beginInsertRows({}, int(first), int(last));
            // Default rows are inserted and then filled by moving from next, which leaves next's
            // entries there moved-from; afterwards only kept rows are read from next.
            m_rows.insert(first, last - first + 1, Row{});
            std::move(next.begin() + first, next.begin() + last + 1, m_rows.begin() + first);
            endInsertRows();
            first = last;
        }
        // The rows that stayed take their new values; those shown otherwise, one edit a run.
        qsizetype changedFrom = -1;
        const auto changedUpTo = [&](qsizetype end) {
            if (changedFrom >= 0)
                emit dataChanged(index(int(changedFrom)), index(int(end - 1)));
            changedFrom = -1;
        };
        // changedFrom marks the start of a run of kept rows whose shown values differ; an
        // unchanged row or a just-inserted one closes the run with one dataChanged.
        for (qsizetype j = 0; j < next.size(); ++j) {
            const bool changed = kept[j] && !m_rows.at(j).shows(next.at(j));
            if (!changed)
                changedUpTo(j);
            else if (changedFrom < 0)
                changedFrom = j;
            // Kept rows take the new row even when it shows the same, so every row points into the
            // new conference before the old one is released.
            if (kept[j])
                m_rows[j] = std::move(next[j]);
        }
        // Closes a run that reaches the last row.
        changedUpTo(next.size());
    }
    // countChanged only when the number of rows differs, not for a reorder of the same size.
    if (count() != before)
        emit countChanged();
}

int ConferenceRoster::rowCount(const QModelIndex& parent) const
{
    // A flat list: no children under any valid index.
    return parent.isValid() ? 0 : count();
}

QVariant ConferenceRoster::data(const QModelIndex& index, int role) const
{
    // Out-of-range or child indexes give an empty QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    const live::Participant& participant = *row.participant;
    switch (role) {
    case IdRole:
        return participant.id;
    case Qt::DisplayRole:
    case DisplayNameRole:
        return displayName(participant);
    case IsMeRole:
        return row.isMe;
    case MutedRole:
        return participant.muted;
    case TalkingRole:
        return participant.talking;
    case HasQualityRole:
        return participant.quality.has_value();
    case QualityLevelRole:
        // 0 when the participant has no quality; hasQuality tells that case apart from a real
        // level 0.
        return participant.quality ? int(participant.quality->level) : 0;
    case HasAvatarRole:
        return row.avatar.has_value();
    case AvatarRole:
        return row.avatar ? QVariant::fromValue(*row.avatar) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> ConferenceRoster::roleNames() const
{
    // The names QML delegates read the roles by; DisplayRole has no name of its own here.
    return {{IdRole, "participantId"},
            {DisplayNameRole, "displayName"},
            {IsMeRole, "isMe"},
            {MutedRole, "muted"},
            {TalkingRole, "talking"},
            {HasQualityRole, "hasQuality"},
            {QualityLevelRole, "qualityLevel"},
            {HasAvatarRole, "hasAvatar"},
            {AvatarRole, "avatar"}};
}

} // namespace kq::ui
