// The live feed's frame decoder and Live's handling of what it decodes. One Live lives across
// inputs, following one SIP call, so deltas meet the state earlier frames left. A presence
// snapshot that the direct reading takes must read the same the general way.
#include "data/JsonReader.h"
#include "live/Live.h"
#include "live/PresenceFrameReader.h"
#include "live/ServerFrame.h"

#include <QCoreApplication>

#include <cstdint>

namespace {

using namespace kq;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_live_frames";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Live* live = [] {
        auto* created = new Live(Live::ConnectionProvider());
        created->follow(QStringLiteral("abc@127.0.0.1"));
        created->watchQueues({QStringLiteral("q1")});
        return created;
    }();
    static int inputs = 0;
    // Now and then a fresh start, so the state stays small and empty states get their turn.
    if (++inputs % 1000 == 0) {
        live->stop();
        live->follow(std::nullopt);
        live->follow(QStringLiteral("abc@127.0.0.1"));
    }

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<live::PresenceFrameReader> direct = live::PresenceFrameReader::read(bytes);
    try {
        const live::ServerFrame frame = live::ServerFrame::decode(bytes);
        try {
            const auto payload = frame.payload();
            if (direct) {
                const auto* snapshot =
                    payload ? std::get_if<live::PresenceSnapshot>(&*payload) : nullptr;
                if (!snapshot || snapshot->groups.has_value() != direct->groups.has_value())
                    __builtin_trap();
                QMap<QString, live::Presence> users;
                for (auto it = snapshot->users.begin(); it != snapshot->users.end(); ++it)
                    users.insert(it.key(), it.value().state);
                if (!(live::PresenceTable::from(users) == direct->users) ||
                    (direct->groups && *direct->groups != *snapshot->groups))
                    __builtin_trap();
            }
        } catch (const JsonReader::Error&) {
            if (direct)
                __builtin_trap();
        }
    } catch (const JsonReader::Error&) {
        if (direct)
            __builtin_trap();
    }
    try {
        live->handle(bytes, nullptr);
    } catch (const JsonReader::Error&) {
    } catch (const LiveConnection::SendError&) {
        // A ping: there is no socket to answer on.
    }
    return 0;
}
