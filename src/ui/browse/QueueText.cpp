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
    if (!number.match(since).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(since, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QList<int> QueueText::waitingOrder(const QList<std::optional<qint64>>& positions)
{
    QList<int> order(positions.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return positions[a].value_or(0) < positions[b].value_or(0);
    });
    return order;
}

QString QueueText::waitingSummary(bool hasBoard, const QStringList& since,
                                  std::optional<qint64> membershipWaiting, const QDateTime& now)
{
    if (!hasBoard) {
        const qint64 count = membershipWaiting.value_or(0);
        return count > 0 ? tr("%1 waiting").arg(count) : tr("Nobody waiting");
    }
    if (since.isEmpty())
        return tr("Nobody waiting");
    // The longest wait is that of the earliest instant, not of the smallest text.
    std::optional<double> earliest;
    for (const QString& text : since) {
        if (const auto start = startMilliseconds(text); start && (!earliest || *start < *earliest))
            earliest = start;
    }
    if (!earliest)
        return tr("%1 waiting").arg(since.size());
    const double seconds = (double(now.toMSecsSinceEpoch()) - *earliest) / 1000;
    return tr("%1 waiting · longest %2").arg(since.size()).arg(waitText(seconds));
}

QString QueueText::waitText(double seconds)
{
    const qint64 total = Format::wholeSeconds(std::round(seconds));
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QVariant QueueText::board(const QList<live::QueueBoard>& boards, const QString& queueId)
{
    const auto found = std::find_if(boards.cbegin(), boards.cend(),
                                    [&](const live::QueueBoard& b) { return b.id == queueId; });
    if (found == boards.cend())
        return {};
    return boardView(*found);
}

QVariant QueueText::boardView(const live::QueueBoard& board)
{
    const live::QueueBoard* found = &board;
    QList<std::optional<qint64>> positions;
    for (const live::QueueBoardWaiting& w : found->waiting)
        positions.append(w.position);
    QVariantList waiting;
    for (const int i : waitingOrder(positions)) {
        const live::QueueBoardWaiting& w = found->waiting[i];
        const auto start = w.since ? startMilliseconds(w.since->raw()) : std::nullopt;
        waiting.append(QVariantMap{
            {QStringLiteral("callId"), w.callId},
            {QStringLiteral("position"), w.position.value_or(0)},
            {QStringLiteral("caller"), w.from ? w.from->text : tr("Unknown caller")},
            {QStringLiteral("offeredTo"),
             w.state == QLatin1String("offering") && w.agent ? w.agent->text : QString()},
            {QStringLiteral("since"), w.since ? w.since->raw() : QString()},
            {QStringLiteral("start"), start ? QVariant(*start) : QVariant()},
        });
    }
    QVariantList agents;
    for (const live::QueueBoardAgent& a : found->agents)
        agents.append(QVariantMap{{QStringLiteral("userId"), a.userId},
                                  {QStringLiteral("name"), a.name},
                                  {QStringLiteral("state"), a.state}});
    return QVariantMap{{QStringLiteral("waiting"), waiting}, {QStringLiteral("agents"), agents}};
}

bool QueueText::anyoneWaiting(const QList<live::QueueBoard>& boards)
{
    return std::any_of(boards.cbegin(), boards.cend(),
                       [](const live::QueueBoard& b) { return !b.waiting.isEmpty(); });
}

QString QueueText::summary(const QVariant& board, int membershipWaiting, const QDateTime& now)
{
    if (!board.isValid() || board.isNull())
        return waitingSummary(false, {}, membershipWaiting, now);
    QStringList since;
    for (const QVariant& row : board.toMap().value(QStringLiteral("waiting")).toList())
        since.append(row.toMap().value(QStringLiteral("since")).toString());
    return waitingSummary(true, since, std::nullopt, now);
}

QString QueueText::elapsed(double start, const QDateTime& now)
{
    const double seconds = (double(now.toMSecsSinceEpoch()) - start) / 1000;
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
    return QStringLiteral("muted");
}

} // namespace kq
