#pragma once

#include "data/QueueMembership.h"
#include "session/RecordListModel.h"

namespace kq {

// The user's queue memberships for the queues screen, one row per queue in the server's order,
// with the agent state and waiting count as the live board tells them where there is one.
class QueueMembershipModel : public kq::RecordListModel { // qualified for the QML type registrar
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, LoggedInRole, PausedRole, WaitingRole };
    Q_ENUM(Role)

    struct Row {
        QueueMembership membership;
        bool loggedIn = false;
        bool paused = false;
        qint64 waiting = 0;
        bool operator==(const Row&) const = default;
    };

    using RecordListModel::RecordListModel;

    void setRows(const QList<Row>& rows);
    const QList<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};

} // namespace kq
