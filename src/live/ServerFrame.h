#pragma once

#include "live/CallDelta.h"
#include "live/CallSnapshot.h"
#include "live/Conference.h"
#include "live/ConferenceDelta.h"
#include "live/Envelope.h"
#include "live/MyCallsDelta.h"
#include "live/MyCallsSnapshot.h"
#include "live/PresenceDelta.h"
#include "live/PresenceSnapshot.h"
#include "live/QueueBoard.h"
#include "live/QueueDelta.h"
#include "live/Topic.h"

#include <QByteArray>
#include <QJsonObject>

#include <variant>

namespace kq::live {

// One frame from the server, text or binary alike. decode() fails (JsonReader::Error) when the
// bytes are not a valid envelope, which ends the connection; payload() fails separately, which
// only drops the frame.
class ServerFrame {
public:
    using Payload =
        std::variant<PresenceSnapshot, PresenceDelta, MyCallsSnapshot, MyCallsDelta, CallSnapshot,
                     CallDelta, QueueBoard, QueueDelta, Conference, ConferenceDelta>;

    static ServerFrame decode(const QByteArray& bytes);
    // A frame known by its envelope alone, its payload read another way (not by payload()).
    static ServerFrame withEnvelope(Envelope envelope);

    const Envelope& envelope() const { return m_envelope; }
    // The topic of a snapshot or delta, parsed.
    Topic topic() const { return Topic::parse(m_envelope.topic.value_or(QString())); }
    bool isSnapshot() const;
    bool isDelta() const;
    // The payload of a "snapshot" or "delta" with a topic: the record the topic and kind call
    // for, read from "data". No value for every other frame (ping, error, an unknown type or
    // topic, a snapshot without topic). Throws JsonReader::Error when the payload is malformed.
    std::optional<Payload> payload() const;

private:
    Envelope m_envelope;
    QJsonObject m_object;
};

} // namespace kq::live
