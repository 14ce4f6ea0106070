/*
 * Turns a frame's bytes into an envelope plus the whole JSON object, and reads the typed payload
 * only when asked. payload() picks the record type from the topic's kind and from whether the
 * envelope says snapshot or delta, then reads it from under "data". A frame made by withEnvelope
 * keeps an empty object, so only its envelope carries anything.
 */
#include "live/ServerFrame.h"

#include "data/JsonReader.h"
#include "live/Wrapped.h"

namespace kq::live {

namespace {

template <class T> ServerFrame::Payload unwrap(const QJsonObject& object)
{
    return Wrapped<T>::read(JsonReader(object)).data;
}

} // namespace

ServerFrame ServerFrame::decode(const QByteArray& bytes)
{
    ServerFrame frame;
    // The envelope is read before the object is kept, so a bytes that are not a valid envelope
    // throw from decode itself; the payload is left for payload(), whose failure drops only this
    // frame.
    const JsonReader reader(JsonReader::parse(bytes));
    frame.m_envelope = Envelope::read(reader);
    frame.m_object = reader.object();
    return frame;
}

ServerFrame ServerFrame::withEnvelope(Envelope envelope)
{
    ServerFrame frame;
    frame.m_envelope = std::move(envelope);
    return frame;
}

bool ServerFrame::isSnapshot() const
{
    return m_envelope.type == QLatin1String("snapshot");
}

bool ServerFrame::isDelta() const
{
    return m_envelope.type == QLatin1String("delta");
}

std::optional<ServerFrame::Payload> ServerFrame::payload() const
{
    // Without a topic, topic() would parse an empty name as Kind::Other, so such frames stop here,
    // as do types other than snapshot and delta.
    if (!m_envelope.topic || (!isSnapshot() && !isDelta()))
        return std::nullopt;
    const bool snapshot = isSnapshot();
    switch (topic().kind) {
    case Topic::Kind::Presence:
        return snapshot ? unwrap<PresenceSnapshot>(m_object) : unwrap<PresenceDelta>(m_object);
    case Topic::Kind::MyCalls:
        return snapshot ? unwrap<MyCallsSnapshot>(m_object) : unwrap<MyCallsDelta>(m_object);
    case Topic::Kind::Call:
        return snapshot ? unwrap<CallSnapshot>(m_object) : unwrap<CallDelta>(m_object);
    case Topic::Kind::Queue:
        // For a queue the snapshot's data is the board itself: topic "queue:7" with type
        // "snapshot" yields a QueueBoard, with type "delta" a QueueDelta.
        return snapshot ? unwrap<QueueBoard>(m_object) : unwrap<QueueDelta>(m_object);
    case Topic::Kind::Conference:
        return snapshot ? unwrap<Conference>(m_object) : unwrap<ConferenceDelta>(m_object);
    case Topic::Kind::Other:
        break;
    }
    return std::nullopt;
}

} // namespace kq::live
