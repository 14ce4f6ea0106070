#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace kq::live {

// How many calls ring in one group, as the presence topic reports it.
struct GroupRinging {
    Q_GADGET
    Q_PROPERTY(QString groupId MEMBER groupId)
    Q_PROPERTY(qint64 ringing MEMBER ringing)

public:
    QString groupId{};
    qint64 ringing = 0;

    bool operator==(const GroupRinging&) const = default;
};

} // namespace kq::live
