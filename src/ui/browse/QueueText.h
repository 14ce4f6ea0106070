#pragma once

#include "live/QueueBoard.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kq {

// What the queues screen shows of a queue's live board: the waiting callers in queue order with
// their start times, the waiting summary, and the agents' states as words and colours. Pure.
class QueueText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // A caller's `since` stamp as milliseconds since 1970: the whole text a plain decimal number
    // in C notation. Padded, empty, "inf", "nan" or otherwise unusable text gives none.
    static std::optional<double> startMilliseconds(const QString& since);
    // The positions in queue order: by position (a missing one counts as 0), stable.
    static QList<int> waitingOrder(const QList<std::optional<qint64>>& positions);
    // "Nobody waiting", "3 waiting" or "3 waiting · longest 4:07". `since` holds each waiting
    // caller's stamp (with a board); without one `membershipWaiting` counts. `now` in
    // milliseconds since 1970, as the stamps.
    static QString waitingSummary(bool hasBoard, const QStringList& since,
                                  std::optional<qint64> membershipWaiting, double now);
    // Whole minutes and two-digit seconds, rounded to the second: 62 minutes read "62:00". A
    // wait below zero (the server's clock ahead) reads 0:00.
    static QString waitText(double seconds);

    // For the views. A queue's board as plain values: { waiting: [{ callId, position, caller,
    // offeredTo, start }], agents: [{ userId, name, state }], earliest }, waiting callers in
    // queue order; `start` is milliseconds since 1970 or undefined, `earliest` the earliest
    // start (NaN when no caller has one).
    Q_INVOKABLE static QVariant boardView(const kq::live::QueueBoard& board);
    // The same for the board of `queueId` among `boards`; undefined when there is none.
    static QVariant board(const QList<kq::live::QueueBoard>& boards, const QString& queueId);
    // Whether any board has a caller waiting: the screen's one-second tick runs only then.
    static bool anyoneWaiting(const QList<kq::live::QueueBoard>& boards);
    // waitingSummary for a board given as board() hands it out (undefined: none).
    Q_INVOKABLE static QString summary(const QVariant& board, int membershipWaiting, double now);
    // The same from what the board holds: its callers waiting (-1: no board) and the earliest
    // start among them (NaN: none has one). What a screen reads once a second.
    Q_INVOKABLE static QString summaryAt(int boardWaiting, double earliest, int membershipWaiting,
                                         double now);
    // The running wait of a caller since `start` until `now` (both milliseconds since 1970, as
    // in board()).
    Q_INVOKABLE static QString elapsed(double start, double now);
    Q_INVOKABLE static QString agentStateLabel(const QString& state);
    // "green", "orange", "red", "purple" or "muted".
    Q_INVOKABLE static QString agentStateColor(const QString& state);
};

} // namespace kq
