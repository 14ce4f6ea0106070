/*
 * Turns a queue's live board into plain values and texts for QML, with no state of its own. Stamps
 * are parsed by startMilliseconds and callers ordered by waitingOrder. boardView builds the map
 * whose earliest start summary() and summaryAt() then turn into "N waiting · longest m:ss" through
 * waitText. The agent helpers map state words to labels and colours.
 */
#include "QueueText.h"

#include "Format.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kq {

std::optional<double> QueueText::startMilliseconds(const QString& since)
{
    // toDouble alone would take "inf", "nan" and surrounding spaces.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    // The pattern rejects text such as " 12" or "nan" before any conversion is tried.
    if (!number.match(since).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(since, &ok);
    // "1e999" passes the pattern, so an overflowing value is kept out by these checks.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QList<int> QueueText::waitingOrder(const QList<std::optional<qint64>>& positions)
{
    QList<int> order(positions.size());
    // The list starts as the indices 0..n-1. The stable sort keeps arrival order among equal
    // positions: positions [2, none, 1] give [1, 2, 0].
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return positions[a].value_or(0) < positions[b].value_or(0);
    });
    return order;
}

QString QueueText::waitingSummary(bool hasBoard, const QStringList& since,
                                  std::optional<qint64> membershipWaiting, double now)
{
    // Without a board the count from the membership is all there is, and no longest wait can be
    // shown.
    if (!hasBoard)
        return summaryAt(-1, std::nan(""), int(membershipWaiting.value_or(0)), now);
    // The longest wait is that of the earliest instant, not of the smallest text.
    double earliest = std::nan("");
    for (const QString& text : since) {
        // A comparison with NaN is false, so the first usable stamp is always taken and later ones
        // only when earlier. For ["x", "500", "300"], "x" is skipped, 500 is taken, then 300.
        if (const auto start = startMilliseconds(text); start && !(*start >= earliest))
            earliest = *start;
    }
    // The count includes callers whose stamp did not parse. Once a board exists the membership
    // count is ignored.
    return summaryAt(int(since.size()), earliest, 0, now);
}

QString QueueText::summaryAt(int boardWaiting, double earliest, int membershipWaiting, double now)
{
    // -1 stands for no board at all; 0 is a board with nobody on it.
    if (boardWaiting < 0)
        return membershipWaiting > 0 ? tr("%1 waiting").arg(membershipWaiting)
                                     : tr("Nobody waiting");
    if (boardWaiting == 0)
        return tr("Nobody waiting");
    if (std::isnan(earliest))
        return tr("%1 waiting").arg(boardWaiting);
    // With now = 250000 and earliest = 3000, the wait is 247 seconds and reads "4:07".
    return tr("%1 waiting · longest %2").arg(boardWaiting).arg(waitText((now - earliest) / 1000));
}

QString QueueText::waitText(double seconds)
{
    // Minutes are not carried into hours: 3720 seconds give "62:00".
    const qint64 total = Format::wholeSeconds(std::round(seconds));
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QVariant QueueText::board(const QList<live::QueueBoard>& boards, const QString& queueId)
{
    const auto found = std::find_if(boards.cbegin(), boards.cend(),
                                    [&](const live::QueueBoard& b) { return b.id == queueId; });
    if (found == boards.cend())
        return {};
    // With duplicate ids the first board in the list is used.
    return boardView(*found);
}

QVariant QueueText::boardView(const live::QueueBoard& board)
{
    const live::QueueBoard* found = &board;
    QList<std::optional<qint64>> positions;
    for (const live::QueueBoardWaiting& w : found->waiting)
        positions.append(w.position);
    QVariantList waiting;
    double earliest = std::nan("");
    // The loop visits callers in queue order; each index points back into the board's own waiting
    // list.
    for (const int i : waitingOrder(positions)) {
        const live::QueueBoardWaiting& w = found->waiting[i];
        // NaN: no usable stamp.
        const double start =
            (w.since ? startMilliseconds(w.since->raw()) : std::nullopt).value_or(std::nan(""));
        // The earliest start uses the same NaN rule as waitingSummary, over the stamps that parse.
        if (!std::isnan(start) && !(start >= earliest))
            earliest = start;
        waiting.append(QVariantMap{
            {QStringLiteral("callId"), w.callId},
            {QStringLiteral("position"), w.position.value_or(0)},
            {QStringLiteral("caller"), w.from ? w.from->text : tr("Unknown caller")},
            {QStringLiteral("offeredTo"),
             w.state == QLatin1String("offering") && w.agent ? w.agent->text : QString()},
            {QStringLiteral("since"), w.since ? w.since->raw() : QString()},
            {QStringLiteral("start"), std::isnan(start) ? QVariant() : QVariant(start)},
        });
    }
    QVariantList agents;
    for (const live::QueueBoardAgent& a : found->agents)
        agents.append(QVariantMap{{QStringLiteral("userId"), a.userId},
                                  {QStringLiteral("name"), a.name},
                                  {QStringLiteral("state"), a.state}});
    return QVariantMap{{QStringLiteral("waiting"), waiting},
                       {QStringLiteral("agents"), agents},
                       {QStringLiteral("earliest"), earliest}};
}

bool QueueText::anyoneWaiting(const QList<live::QueueBoard>& boards)
{
    return std::any_of(boards.cbegin(), boards.cend(),
                       [](const live::QueueBoard& b) { return !b.waiting.isEmpty(); });
}

QString QueueText::summary(const QVariant& board, int membershipWaiting, double now)
{
    // An invalid or null view takes the no-board path (-1), so only the membership count is shown.
    if (!board.isValid() || board.isNull())
        return summaryAt(-1, std::nan(""), membershipWaiting, now);
    const QVariantMap view = board.toMap();
    // The caller count is the length of the view's waiting list. Its earliest is the NaN or value
    // that boardView stored.
    return summaryAt(int(view.value(QStringLiteral("waiting")).toList().size()),
                     view.value(QStringLiteral("earliest")).toDouble(), membershipWaiting, now);
}

QString QueueText::elapsed(double start, double now)
{
    // The value is floored rather than rounded as in waitText: 59.9 seconds count as 59.
    const double seconds = (now - start) / 1000;
    return Format::elapsed(Format::wholeSeconds(std::floor(seconds)));
}

QString QueueText::agentStateLabel(const QString& state)
{
    if (state == QLatin1String("available"))
        return tr("Available");
    if (state == QLatin1String("ringing"))
        return tr("Ringing");
    if (state == QLatin1String("on_call"))
        return tr("On a call");
    if (state == QLatin1String("wrap_up"))
        return tr("Wrap-up");
    if (state == QLatin1String("paused"))
        return tr("Paused");
    if (state == QLatin1String("unreachable"))
        return tr("Unreachable");
    // Every other state, including an empty or unknown one, reads "Logged out".
    return tr("Logged out");
}

QString QueueText::agentStateColor(const QString& state)
{
    if (state == QLatin1String("available"))
        return QStringLiteral("green");
    if (state == QLatin1String("ringing"))
        return QStringLiteral("orange");
    if (state == QLatin1String("on_call") || state == QLatin1String("wrap_up"))
        return QStringLiteral("red");
    if (state == QLatin1String("paused"))
        return QStringLiteral("purple");
    // Other states, "unreachable" among them, take the muted colour.
    return QStringLiteral("muted");
}

} // namespace kq
