#pragma once

#include "data/JsonWriter.h"

#include <QObject>

namespace kq {

// One boolean: the new do-not-disturb state; body of the user update.
struct DndPatch {
    Q_GADGET
    Q_PROPERTY(bool dnd MEMBER dnd)

public:
    bool dnd = false;

    QJsonObject toJson() const { return JsonWriter::oneBoolean(QStringLiteral("dnd"), dnd); }
    bool operator==(const DndPatch&) const = default;
};

} // namespace kq
