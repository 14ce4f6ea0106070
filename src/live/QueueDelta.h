#pragma once

#include "live/QueueBoard.h"

namespace kq::live {

// One change on "queue:<id>": "board" (`board` replaces the board) or "end" (it is gone).
struct QueueDelta {
    Q_GADGET
    Q_PROPERTY(QString op MEMBER op)

public:
    QString op{};
    std::optional<QueueBoard> board{};

    static QueueDelta read(const JsonReader& r);
    auto fields() const { return std::tie(op, board); }
    bool operator==(const QueueDelta& other) const;
};

} // namespace kq::live
