#pragma once

#include "session/CallHistoryItem.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

namespace kq {

class CallHistory;
class Recents;

// The merged call history as a list for the recents screen and the tray panel: the server's log
// with the local calls that failed or are going on, newest first. Follows the history, the local
// list and the identity; a changed line is reported as that line's change, new and gone lines
// as insertions and removals.
class CallHistoryModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        RemoteRole,
        NameRole, // undefined when absent
        IncomingRole,
        DateRole,
        DurationRole, // seconds; undefined when absent
        AnsweredRole,
        VoicemailRole,
        FailureRole, // undefined when absent
        InProgressRole,
        AnsweredElsewhereRole,
    };
    Q_ENUM(Role)

    CallHistoryModel(CallHistory& history, Recents& recents, QObject* parent = nullptr);

    // The user's extension and name (from the signed-in user) and this computer's SIP user name.
    void setIdentity(const CallHistoryIdentity& identity);
    const CallHistoryIdentity& identity() const { return m_identity; }
    const QList<CallHistoryItem>& items() const { return m_items; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void rebuild();

    QPointer<CallHistory> m_history;
    QPointer<Recents> m_recents;
    CallHistoryIdentity m_identity;
    QList<CallHistoryItem> m_items;
};

} // namespace kq
