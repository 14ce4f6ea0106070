/*
 * Holds a copy of one queue's board and whether it exists, taken from a board model. Each change
 * of model or queue id, each boardChanged for this queue, and the model's destruction lead to
 * reread(), which emits boardChanged only when the flag or the copy really differs.
 */
#include "QueueBoardWatch.h"

namespace kq {

void QueueBoardWatch::setBoards(live::QueueBoardModel* boards)
{
    if (m_boards == boards)
        return;
    if (m_boards)
        disconnect(m_boards, nullptr, this, nullptr);
    m_boards = boards;
    if (boards) {
        connect(boards, &live::QueueBoardModel::boardChanged, this, [this](const QString& id) {
            if (id == m_queueId)
                reread();
        });
        // Once the model is destroyed the QPointer reads null, so reread() drops the copy and
        // hasBoard turns false.
        connect(boards, &QObject::destroyed, this, &QueueBoardWatch::reread);
    }
    emit boardsChanged();
    reread();
}

void QueueBoardWatch::setQueueId(const QString& queueId)
{
    if (m_queueId == queueId)
        return;
    m_queueId = queueId;
    emit queueIdChanged();
    reread();
}

void QueueBoardWatch::reread()
{
    const bool has = m_boards && m_boards->hasBoard(m_queueId);
    const live::QueueBoard board = has ? m_boards->board(m_queueId) : live::QueueBoard{};
    // The copy is compared too, so a notice for this queue that changed nothing raises no signal.
    if (has == m_hasBoard && board == m_board)
        return;
    m_hasBoard = has;
    m_board = board;
    emit boardChanged();
}

} // namespace kq
