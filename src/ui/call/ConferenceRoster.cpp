#include "ConferenceRoster.h"

#include <algorithm>
#include <utility>

namespace kq::ui {

namespace {

// Where a participant's join falls: unknown first, then by instant, then unreadable texts.
std::pair<int, live::Stamp::Instant> joinKey(const live::Participant& participant)
{
    if (!participant.joinedAt)
        return {0, {}};
    if (const auto instant = participant.joinedAt->instant())
        return {1, *instant};
    return {2, {}};
}

} // namespace

ConferenceRoster::ConferenceRoster(QObject* parent) : RecordListModel(parent) {}

bool ConferenceRoster::isMe(const live::Participant& participant,
                            const std::optional<QString>& meId)
{
    return meId && participant.party.userId && *participant.party.userId == *meId;
}

QList<live::Participant> ConferenceRoster::ordered(QList<live::Participant> participants,
                                                   const std::optional<QString>& meId)
{
    std::stable_sort(participants.begin(), participants.end(),
                     [&meId](const live::Participant& a, const live::Participant& b) {
                         const bool aMe = isMe(a, meId);
                         const bool bMe = isMe(b, meId);
                         if (aMe != bMe)
                             return aMe;
                         return joinKey(a) < joinKey(b);
                     });
    return participants;
}

std::optional<AvatarRef> ConferenceRoster::picture(const live::Participant& participant,
                                                   const std::optional<Directory>& directory)
{
    if (!participant.party.userId || !directory)
        return std::nullopt;
    for (const Directory::Entry& user : directory->users) {
        if (user.id == *participant.party.userId)
            return user.avatar;
    }
    return std::nullopt;
}

QString ConferenceRoster::displayName(const live::Participant& participant)
{
    return participant.party.name.value_or(participant.party.number);
}

void ConferenceRoster::setConference(const live::Conference& conference)
{
    if (conference == m_conference)
        return;
    m_conference = conference;
    emit conferenceChanged();
    rebuild();
}

void ConferenceRoster::setMeId(const QString& meId)
{
    if (meId == m_meId)
        return;
    m_meId = meId;
    emit meIdChanged();
    rebuild();
}

void ConferenceRoster::setDirectory(DirectoryStore* directory)
{
    if (directory == m_directory)
        return;
    disconnect(m_directoryWatch);
    m_directory = directory;
    if (directory)
        m_directoryWatch =
            connect(directory, &DirectoryStore::directoryChanged, this, &ConferenceRoster::rebuild);
    emit directoryChanged();
    rebuild();
}

void ConferenceRoster::rebuild()
{
    const std::optional<QString> me = m_meId.isEmpty() ? std::nullopt : std::optional(m_meId);
    const std::optional<Directory> none;
    const std::optional<Directory>& directory = m_directory ? m_directory->directory() : none;
    QList<Row> rows;
    for (const live::Participant& participant : ordered(m_conference.participants, me))
        rows.append(Row{participant, isMe(participant, me), picture(participant, directory)});
    const int before = count();
    replaceRows(m_rows, rows, [](const Row& row) { return row.participant.id; });
    if (count() != before)
        emit countChanged();
}

int ConferenceRoster::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ConferenceRoster::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    const live::Participant& participant = row.participant;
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
