// A queue's live board as the queues screen words it: the board decoded from the bytes, then
// its view, summary and every waiting caller's running time, as the screen asks for them.
#include "QueueText.h"
#include "data/JsonReader.h"
#include "live/QueueBoard.h"

#include <QCoreApplication>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kq;
    static int argc = 1;
    static char name[] = "fuzz_queue_board_texts";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // The screen's clock: milliseconds since 1970.
    constexpr double now = 1'700'000'000'000;

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::optional<live::QueueBoard> board;
    try {
        board = JsonReader::readDocument<live::QueueBoard>(bytes);
    } catch (const JsonReader::Error&) {
    }
    // The texts of a stamp come from anywhere in the board; the raw bytes are one more.
    (void)QueueText::startMilliseconds(QString::fromUtf8(bytes));
    if (!board)
        return 0;
    const QVariant view = QueueText::boardView(*board);
    (void)QueueText::summary(view, 0, now);
    (void)QueueText::anyoneWaiting({*board});
    for (const QVariant& waiting : view.toMap().value(QStringLiteral("waiting")).toList()) {
        const QVariant start = waiting.toMap().value(QStringLiteral("start"));
        if (start.isValid())
            (void)QueueText::elapsed(start.toDouble(), now);
    }
    for (const live::QueueBoardAgent& agent : board->agents) {
        (void)QueueText::agentStateLabel(agent.state);
        (void)QueueText::agentStateColor(agent.state);
    }
    return 0;
}
