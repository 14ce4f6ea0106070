/*
 * Wraps the call history model and adds the roles a recents row needs; all other roles pass
 * straight through the identity proxy. For each request, item() reads a CallHistoryItem back from
 * the source roles. RecentRowText then gets it together with the names and picture looked up for
 * the remote number. NamedRowsModel receives TitleRole and SubtitleRole as a list and PictureRole
 * apart.
 */
#include "RecentsModel.h"

#include "RecentRowText.h"
#include "session/CallHistoryModel.h"

namespace kq {

namespace {

std::optional<QString> optionalText(const QVariant& value)
{
    // An invalid value stays unset instead of becoming an empty string, so a missing name or
    // failure is not taken as present.
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

RecentsModel::RecentsModel(QObject* parent)
    : NamedRowsModel({TitleRole, SubtitleRole}, PictureRole, parent)
{}

CallHistoryItem RecentsModel::item(const QModelIndex& at) const
{
    const auto value = [&at](int role) { return at.data(role); };
    CallHistoryItem item;
    item.id = value(CallHistoryModel::IdRole).toString();
    item.remote = value(CallHistoryModel::RemoteRole).toString();
    item.name = optionalText(value(CallHistoryModel::NameRole));
    item.incoming = value(CallHistoryModel::IncomingRole).toBool();
    item.date = value(CallHistoryModel::DateRole).toDateTime();
    // The duration is set only when the source has one. An answered call without it then reads
    // "Answered" rather than a length.
    if (const QVariant duration = value(CallHistoryModel::DurationRole); duration.isValid())
        item.duration = duration.toDouble();
    item.answered = value(CallHistoryModel::AnsweredRole).toBool();
    item.voicemail = value(CallHistoryModel::VoicemailRole).toBool();
    item.failure = optionalText(value(CallHistoryModel::FailureRole));
    item.inProgress = value(CallHistoryModel::InProgressRole).toBool();
    item.answeredElsewhere = value(CallHistoryModel::AnsweredElsewhereRole).toBool();
    return item;
}

QVariant RecentsModel::data(const QModelIndex& index, int role) const
{
    // The range test relies on the roles running consecutively from TitleRole to PictureRole. A
    // new role must stay inside that range, or it goes to the source.
    if (role < TitleRole || role > PictureRole)
        return QIdentityProxyModel::data(index, role);
    // Only valid indices in a flat list get an answer.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // The call is rebuilt on every request; nothing is cached between roles.
    const CallHistoryItem call = item(index);
    // The title is computed only for the roles that use it, since it looks up colleague and
    // contact names.
    const auto title = [&] {
        return RecentRowText::displayName(call, colleagueName(call.remote),
                                          contactName(call.remote));
    };
    switch (role) {
    case TitleRole:
        return title();
    case SubtitleRole:
        return RecentRowText::subtitle(call, title());
    case MissedRole:
        return RecentRowText::missed(call);
    case HasDateRole:
        // A date equal to CallHistoryItems::earliest() counts as no date, just like an invalid
        // one.
        return call.date.isValid() && call.date != CallHistoryItems::earliest();
    case PictureRole:
        return picture(call.remote);
    default:
        return {};
    }
}

QHash<int, QByteArray> RecentsModel::roleNames() const
{
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert(TitleRole, "title");
    names.insert(SubtitleRole, "subtitle");
    names.insert(MissedRole, "missed");
    names.insert(HasDateRole, "hasDate");
    names.insert(PictureRole, "picture");
    return names;
}

} // namespace kq
