/*
 * Answers the voicemail row roles by reading the caller, length, creation time and unread flag
 * from the source message model and turning them into texts through the static helpers title,
 * subtitle and spoken. Roles outside the TitleRole to SpokenRole range go to NamedRowsModel::data.
 * The caller is passed to colleagueName, contactName and picture for the name and picture. Every
 * role is worked out again on each data() call; nothing is cached here.
 */
#include "VoicemailRowsModel.h"

#include "Format.h"
#include "session/VoicemailMessageModel.h"

namespace kq {

namespace {

// An invalid variant and an empty string both become nullopt, so the helpers below see one form of
// "no caller".
std::optional<QString> callerOf(const QModelIndex& index)
{
    const QVariant caller = index.data(VoicemailMessageModel::CallerRole);
    if (!caller.isValid() || caller.toString().isEmpty())
        return std::nullopt;
    return caller.toString();
}

// Unlike callerOf, a present value is kept even when it is zero; only an invalid variant means an
// unknown length, which later formats as zero through value_or(0).
std::optional<double> secondsOf(const QModelIndex& index)
{
    const QVariant seconds = index.data(VoicemailMessageModel::DurationRole);
    return seconds.isValid() ? std::optional<double>(seconds.toDouble()) : std::nullopt;
}

} // namespace

VoicemailRowsModel::VoicemailRowsModel(QObject* parent)
    : NamedRowsModel({TitleRole, SubtitleRole, SpokenRole}, PictureRole, parent)
{}

QString VoicemailRowsModel::title(const std::optional<QString>& caller,
                                  const std::optional<QString>& colleagueName,
                                  const std::optional<QString>& contactName)
{
    // Checked before the names, so an empty caller gives "Unknown caller" even when names were
    // passed; for example caller "100" with no colleague and contact "Ann" gives "Ann".
    if (!caller || caller->isEmpty())
        return tr("Unknown caller");
    if (colleagueName)
        return *colleagueName;
    if (contactName)
        return *contactName;
    return *caller;
}

QString VoicemailRowsModel::subtitle(const std::optional<QString>& caller, const QString& title,
                                     std::optional<double> seconds)
{
    const QString length = Format::duration(seconds.value_or(0));
    // Example: caller "100" titled "Ann" gives "100 · " and the length; titled "100" itself, the
    // number would repeat, so only the length is returned.
    if (!caller || caller->isEmpty() || *caller == title)
        return length;
    return *caller + QStringLiteral(" · ") + length;
}

QString VoicemailRowsModel::spoken(bool unread, const QString& title, const QString& subtitle)
{
    const QString row = title + QStringLiteral(", ") + subtitle;
    // Example: an unread row titled "Ann" with subtitle "100 · 1:05" reads "Unread, Ann, 100 ·
    // 1:05".
    return unread ? tr("Unread") + QStringLiteral(", ") + row : row;
}

QVariant VoicemailRowsModel::data(const QModelIndex& index, int role) const
{
    // The range check relies on the roles being consecutive from TitleRole to SpokenRole; a role
    // declared after SpokenRole would go to the base class.
    if (role < TitleRole || role > SpokenRole)
        return NamedRowsModel::data(index, role);
    // Only a valid top-level index is read; anything else gets an empty QVariant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const std::optional<QString> caller = callerOf(index);
    // Lambdas, so the name lookups and the date parse run only for the roles that need them;
    // without a caller the lookups are skipped.
    const auto rowTitle = [&] {
        return caller ? title(caller, colleagueName(*caller), contactName(*caller))
                      : title(caller, std::nullopt, std::nullopt);
    };
    const auto date = [&] {
        return Format::isoDate(index.data(VoicemailMessageModel::CreatedAtRole).toString());
    };
    switch (role) {
    case TitleRole:
        return rowTitle();
    case SubtitleRole:
        // The subtitle compares the number with the title just worked out, so a caller that no
        // lookup names shows the number once, in the title.
        return subtitle(caller, rowTitle(), secondsOf(index));
    case LengthRole:
        return Format::duration(secondsOf(index).value_or(0));
    case HasCallerRole:
        return caller.has_value();
    case DateRole:
        return date();
    case HasDateRole:
        // Parses the date again rather than sharing DateRole's result; an unparsable server text
        // gives an invalid value here, so false.
        return date().isValid();
    case PictureRole:
        return caller ? picture(*caller) : QVariant();
    case SpokenRole: {
        const QString name = rowTitle();
        return spoken(index.data(VoicemailMessageModel::UnreadRole).toBool(), name,
                      subtitle(caller, name, secondsOf(index)));
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> VoicemailRowsModel::roleNames() const
{
    // Starts from the base's names so its roles keep theirs beside these.
    QHash<int, QByteArray> names = NamedRowsModel::roleNames();
    names.insert(TitleRole, "title");
    names.insert(SubtitleRole, "subtitle");
    names.insert(LengthRole, "length");
    names.insert(HasCallerRole, "hasCaller");
    names.insert(DateRole, "date");
    names.insert(HasDateRole, "hasDate");
    names.insert(PictureRole, "picture");
    names.insert(SpokenRole, "spoken");
    return names;
}

} // namespace kq
