#pragma once

#include "data/JsonWriter.h"

#include <QObject>

namespace kq {

// One boolean: true marks a voicemail message read, false unread; body of the message update.
struct ReadPatch {
    Q_GADGET
    Q_PROPERTY(bool read MEMBER read)

public:
    bool read = false;

    QJsonObject toJson() const { return JsonWriter::oneBoolean(QStringLiteral("read"), read); }
    bool operator==(const ReadPatch&) const = default;
};

} // namespace kq
