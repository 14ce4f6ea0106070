/*
 * Presents the merged call history to QML as a list model, rebuilt whenever the server rows, the
 * local entries or the identity change. A rebuild asks CallHistory for the new list, keeps the
 * lines whose ids match at the head and tail, removes and inserts the middle, then signals each
 * line whose contents differ. Views therefore see small, precise changes rather than a reset.
 */
#include "session/CallHistoryModel.h"

#include "data/Recents.h"
#include "session/CallHistory.h"

#include <QSet>

namespace kq {

namespace {

template <class T> QVariant optionalValue(const std::optional<T>& value)
{
    // An empty optional becomes an invalid QVariant, which QML reads as undefined.
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace

CallHistoryModel::CallHistoryModel(CallHistory& history, Recents& recents, QObject* parent)
    : QAbstractListModel(parent), m_history(&history), m_recents(&recents)
{
    connect(&history, &CallHistory::rowsChanged, this, &CallHistoryModel::rebuild);
    connect(&recents, &Recents::entriesChanged, this, &CallHistoryModel::rebuild);
    // The first list is built without signals, as no view is attached yet; it uses the identity
    // the model starts with until setIdentity changes it.
    m_items = history.items(recents.entries(), m_identity);
}

void CallHistoryModel::setIdentity(const CallHistoryIdentity& identity)
{
    if (identity == m_identity)
        return;
    m_identity = identity;
    rebuild();
}

void CallHistoryModel::rebuild()
{
    if (!m_history || !m_recents)
        return;
    const QList<CallHistoryItem> next = m_history->items(m_recents->entries(), m_identity);

    // Lines kept in the same order at the start and at the end are updated in place; what lies
    // between is removed and inserted. A new call at the top or a further page at the bottom
    // then touches only its own lines.
    qsizetype head = 0;
    while (head < m_items.size() && head < next.size() && m_items.at(head).id == next.at(head).id)
        ++head;
    qsizetype tail = 0;
    // Bounding by the sizes less head keeps head and tail from overlapping. Old [A,B,C] and new
    // [X,A,B,C] give head 0 and tail 3, so the old middle is empty and one line is inserted at row
    // 0.
    while (tail < m_items.size() - head && tail < next.size() - head &&
           m_items.at(m_items.size() - 1 - tail).id == next.at(next.size() - 1 - tail).id)
        ++tail;

    const qsizetype oldMiddle = m_items.size() - head - tail;
    const qsizetype newMiddle = next.size() - head - tail;
    if (oldMiddle > 0) {
        beginRemoveRows({}, int(head), int(head + oldMiddle - 1));
        m_items.remove(head, oldMiddle);
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows({}, int(head), int(head + newMiddle - 1));
        // Blank lines are inserted and filled before endInsertRows, so the views read the new
        // items when told of them.
        m_items.insert(head, newMiddle, CallHistoryItem{});
        for (qsizetype i = head; i < head + newMiddle; ++i)
            m_items[i] = next.at(i);
        endInsertRows();
    }
    // After the splice every line has the new list's id at its place; this pass catches head and
    // tail lines whose fields changed, one dataChanged each.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (m_items.at(i) == next.at(i))
            continue;
        m_items[i] = next.at(i);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int CallHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant CallHistoryModel::data(const QModelIndex& index, int role) const
{
    // An index out of range or with a parent yields an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CallHistoryItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Without a name the remote number is shown.
        return item.name.value_or(item.remote);
    case IdRole:
        return item.id;
    case RemoteRole:
        return item.remote;
    case NameRole:
        return optionalValue(item.name);
    case IncomingRole:
        return item.incoming;
    case DateRole:
        return item.date;
    case DurationRole:
        return optionalValue(item.duration);
    case AnsweredRole:
        return item.answered;
    case VoicemailRole:
        return item.voicemail;
    case FailureRole:
        return optionalValue(item.failure);
    case InProgressRole:
        return item.inProgress;
    case AnsweredElsewhereRole:
        return item.answeredElsewhere;
    default:
        return {};
    }
}

QHash<int, QByteArray> CallHistoryModel::roleNames() const
{
    // These are the names QML delegates bind to; the id is exposed as "callId", since QML reserves
    // "id".
    return {
        {IdRole, "callId"},
        {RemoteRole, "remote"},
        {NameRole, "name"},
        {IncomingRole, "incoming"},
        {DateRole, "date"},
        {DurationRole, "duration"},
        {AnsweredRole, "answered"},
        {VoicemailRole, "voicemail"},
        {FailureRole, "failure"},
        {InProgressRole, "inProgress"},
        {AnsweredElsewhereRole, "answeredElsewhere"},
    };
}

} // namespace kq
