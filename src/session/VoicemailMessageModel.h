#pragma once

#include "data/VoicemailMessage.h"
#include "session/RecordListModel.h"

namespace kq {

// The messages of the user's voicemail box for the voicemail screen, in the server's order.
// Absent texts and durations are undefined in QML.
class VoicemailMessageModel : public kq::RecordListModel { // qualified for the QML type registrar
    Q_OBJECT
    // The number of messages, for views that choose their state by it.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        CallerRole,
        DurationRole,
        CreatedAtRole,
        ReadAtRole,
        UnreadRole
    };
    Q_ENUM(Role)

    using RecordListModel::RecordListModel;

    void setMessages(const QList<VoicemailMessage>& messages);
    const QList<VoicemailMessage>& messages() const { return m_messages; }
    int count() const { return int(m_messages.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<VoicemailMessage> m_messages;
};

} // namespace kq
