#pragma once

#include "live/QueueBoardModel.h"

#include <QtQml/qqml.h>

// Live's list models beyond presence (see Filters.h), as the views reach them (Live.boards).
namespace kq::ui {

struct QueueBoardModelForeign {
    Q_GADGET
    QML_FOREIGN(kq::live::QueueBoardModel)
    QML_NAMED_ELEMENT(QueueBoardModel)
    QML_UNCREATABLE("Owned by Live")
};

} // namespace kq::ui
