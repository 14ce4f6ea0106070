/*
 * Exposes the voicemail messages to QML as a flat list model, one row per message. setMessages
 * hands the new list to replaceRows, keyed by message id, and signals count only when the row
 * count changes. data maps each role to one field, and absent optionals become invalid variants.
 */
#include "session/VoicemailMessageModel.h"

namespace kq {

namespace {
// An empty optional gives an invalid QVariant, which QML sees as undefined.
template <class T> QVariant optional(const std::optional<T>& value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}
} // namespace

void VoicemailMessageModel::setMessages(const QList<VoicemailMessage>& messages)
{
    const qsizetype before = m_messages.size();
    // Rows are matched by message id, so replaceRows can tell the same message from a new one.
    replaceRows(m_messages, messages, [](const VoicemailMessage& m) { return m.id; });
    if (m_messages.size() != before)
        emit countChanged();
}

int VoicemailMessageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant VoicemailMessageModel::data(const QModelIndex& index, int role) const
{
    // Child indexes and out-of-range rows give an empty variant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const VoicemailMessage& message = m_messages.at(index.row());
    switch (role) {
    case IdRole:
        return message.id;
    // Plain views show the caller, the same value as CallerRole.
    case Qt::DisplayRole:
    case CallerRole:
        return optional(message.caller);
    case DurationRole:
        return optional(message.durationS);
    case CreatedAtRole:
        return message.createdAt;
    case ReadAtRole:
        return optional(message.readAt);
    case UnreadRole:
        return !message.readAt.has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> VoicemailMessageModel::roleNames() const
{
    return {{IdRole, "messageId"},        {CallerRole, "caller"}, {DurationRole, "durationS"},
            {CreatedAtRole, "createdAt"}, {ReadAtRole, "readAt"}, {UnreadRole, "unread"}};
}

} // namespace kq
