/*
 * Encodes the ContactStore calls as QDataStream messages and decodes them on both sides. The app
 * builds a request with one of the request functions and reads the helper's reply with the
 * matching read function; the helper passes each request to answer, which runs it against a store
 * and writes the result. Every message starts with the one-byte call code, and both sides set the
 * same stream version so the layouts agree. A reader accepts a message only if the code matches
 * and the stream ends exactly after the last field; anything else gives nullopt.
 */
#include "platform/ContactWire.h"

#include <QDataStream>
#include <QIODevice>

namespace kq::contactWire {

namespace {

using Contact = ContactStore::Contact;
using Card = ContactStore::Card;
using Group = ContactStore::Group;
using Lookup = ContactStore::Lookup;
using SaveRequest = ContactStore::SaveRequest;
using SaveResult = ContactStore::SaveResult;

// The writer and the reader both set this version, so changing it only works when the app and the
// helper change together.
constexpr auto streamVersion = QDataStream::Qt_6_4;

QDataStream& operator<<(QDataStream& out, const Group& g)
{
    return out << g.ref << g.name;
}

QDataStream& operator>>(QDataStream& in, Group& g)
{
    return in >> g.ref >> g.name;
}

// Declared before the templates so that unqualified lookup inside readList and readValue finds
// them; argument-dependent lookup would search only the namespaces of the types, not this one.
QDataStream& operator<<(QDataStream& out, const Contact& c);
QDataStream& operator>>(QDataStream& in, Contact& c);
QDataStream& operator<<(QDataStream& out, const Card& c);
QDataStream& operator>>(QDataStream& in, Card& c);

// An optional travels as a bool flag followed by the value only when it is present, so an absent
// photo costs a single byte.
template <typename T> QDataStream& operator<<(QDataStream& out, const std::optional<T>& value)
{
    out << value.has_value();
    if (value)
        out << *value;
    return out;
}

template <typename T> QDataStream& operator>>(QDataStream& in, std::optional<T>& value)
{
    bool has = false;
    in >> has;
    // Reset first so a value left from earlier use never survives when the flag says absent or
    // could not be read.
    value.reset();
    if (has) {
        T read{};
        in >> read;
        value = std::move(read);
    }
    return in;
}

// Lists are written as a count and the items. Every item takes at least four bytes, so a count
// beyond what is left of the message is refused before anything is reserved for it.
template <typename T> void writeList(QDataStream& out, const QList<T>& list)
{
    out << quint32(list.size());
    for (const T& item : list)
        out << item;
}

template <typename T, typename Read> void readList(QDataStream& in, QList<T>& list, Read&& read)
{
    list.clear();
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok)
        return;
    // With 40 bytes left, a count of 11 is refused (40 / 4 = 10), so a corrupt count near four
    // billion never reaches reserve; the status set here makes the caller's status check reject
    // the whole message.
    if (count > in.device()->bytesAvailable() / 4) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    list.reserve(count);
    // The loop stops at the first failed item; the partial list is still filled, but the stream
    // status tells the caller to drop it.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        T item{};
        read(in, item);
        list.append(std::move(item));
    }
}

// For items with their own stream operator; the three-argument form takes a reader for items that
// have none, as Save's updates do.
template <typename T> void readList(QDataStream& in, QList<T>& list)
{
    readList(in, list, [](QDataStream& s, T& item) { s >> item; });
}

QDataStream& operator<<(QDataStream& out, const Contact& c)
{
    // With this stream version Qt writes a QStringList as a 32-bit count followed by the strings,
    // the same layout readList reads back with its bound on the count.
    return out << c.id << c.fullName << c.numbers << c.photo;
}

QDataStream& operator>>(QDataStream& in, Contact& c)
{
    in >> c.id >> c.fullName;
    readList(in, c.numbers);
    return in >> c.photo;
}

QDataStream& operator<<(QDataStream& out, const Card& c)
{
    return out << c.givenName << c.familyName << c.fullName << c.organization << c.numbers
               << c.numberLabel << c.workEmail << c.photo;
}

QDataStream& operator>>(QDataStream& in, Card& c)
{
    in >> c.givenName >> c.familyName >> c.fullName >> c.organization;
    readList(in, c.numbers);
    return in >> c.numberLabel >> c.workEmail >> c.photo;
}

// Writes the call's code and then `write(stream)`.
template <typename Write> QByteArray message(Call call, Write&& write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    // The code byte comes first so readMessage and answer can check it before reading any
    // argument.
    out << static_cast<quint8>(call);
    write(out);
    return bytes;
}

QByteArray message(Call call)
{
    return message(call, [](QDataStream&) {});
}

// Reads a message of `call` with `read(stream)`; nullopt unless the code matches and the message
// is read exactly to its end.
template <typename T, typename Read>
std::optional<T> readMessage(const QByteArray& frame, Call call, Read&& read)
{
    QDataStream in(frame);
    in.setVersion(streamVersion);
    quint8 code = 0;
    in >> code;
    if (in.status() != QDataStream::Ok || code != static_cast<quint8>(call))
        return std::nullopt;
    T value = read(in);
    // A Find answer with one stray byte after its result, or one cut short, yields nullopt rather
    // than a half-read value.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return value;
}

template <typename T> std::optional<T> readValue(const QByteArray& frame, Call call)
{
    return readMessage<T>(frame, call, [](QDataStream& in) {
        T value{};
        in >> value;
        return value;
    });
}

} // namespace

QByteArray available()
{
    return message(Call::Available);
}

QByteArray contacts()
{
    return message(Call::Contacts);
}

QByteArray ensureGroup(const QString& name)
{
    return message(Call::EnsureGroup, [&](QDataStream& out) { out << name; });
}

QByteArray find(const QString& id)
{
    return message(Call::Find, [&](QDataStream& out) { out << id; });
}

QByteArray save(const SaveRequest& request)
{
    return message(Call::Save, [&](QDataStream& out) {
        // The request holds std::vector, which has no stream operator here, so the count and items
        // are written by hand in the count-then-items layout that readList expects on the helper's
        // side.
        out << quint32(request.updates.size());
        for (const auto& update : request.updates)
            out << update.id << update.card;
        out << quint32(request.creates.size());
        for (const Card& card : request.creates)
            out << card;
        writeList(out, request.deletes);
        out << request.group;
    });
}

std::optional<bool> readAvailable(const QByteArray& frame)
{
    return readValue<bool>(frame, Call::Available);
}

std::optional<QList<Contact>> readContacts(const QByteArray& frame)
{
    return readMessage<QList<Contact>>(frame, Call::Contacts, [](QDataStream& in) {
        QList<Contact> list;
        readList(in, list);
        return list;
    });
}

std::optional<std::optional<Group>> readEnsureGroup(const QByteArray& frame)
{
    return readValue<std::optional<Group>>(frame, Call::EnsureGroup);
}

std::optional<Lookup> readFind(const QByteArray& frame)
{
    const auto code = readValue<quint8>(frame, Call::Find);
    // The Lookup arrives as its enumerator's byte (Exists 0, Gone 1, Unknown 2); any byte above
    // Unknown is refused instead of being cast to a value the enum does not have.
    if (!code || *code > static_cast<quint8>(Lookup::Unknown))
        return std::nullopt;
    return static_cast<Lookup>(*code);
}

std::optional<SaveResult> readSave(const QByteArray& frame)
{
    return readMessage<SaveResult>(frame, Call::Save, [](QDataStream& in) {
        SaveResult result;
        in >> result.error;
        readList(in, result.createdIds);
        return result;
    });
}

std::optional<QByteArray> answer(ContactStore& store, const QByteArray& request)
{
    // The whole request is read and checked before the store is touched, so a malformed request
    // runs no store call at all.
    QDataStream in(request);
    in.setVersion(streamVersion);
    quint8 code = 0;
    in >> code;
    const auto call = static_cast<Call>(code);
    QString text;
    SaveRequest save;
    switch (call) {
    case Call::Available:
    case Call::Contacts:
        break;
    case Call::EnsureGroup:
    case Call::Find:
        in >> text;
        break;
    case Call::Save: {
        QList<SaveRequest::Update> updates;
        // Updates have no stream operator of their own, so they are read with a lambda into a
        // QList and then copied into the request's vector.
        readList(in, updates, [](QDataStream& s, SaveRequest::Update& u) { s >> u.id >> u.card; });
        save.updates.assign(updates.begin(), updates.end());
        QList<Card> creates;
        readList(in, creates);
        save.creates.assign(creates.begin(), creates.end());
        readList(in, save.deletes);
        in >> save.group;
        break;
    }
    default:
        return std::nullopt;
    }
    // Arguments must fill the request exactly: a short read or trailing bytes refuse it.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;

    switch (call) {
    case Call::Available:
        return message(call, [&](QDataStream& out) { out << store.available(); });
    case Call::Contacts:
        return message(call, [&](QDataStream& out) { writeList(out, store.contacts()); });
    case Call::EnsureGroup:
        return message(call, [&](QDataStream& out) { out << store.ensureGroup(text); });
    case Call::Find:
        return message(call,
                       [&](QDataStream& out) { out << static_cast<quint8>(store.find(text)); });
    case Call::Save:
        return message(call, [&](QDataStream& out) {
            // The store call runs inside the writer, after the call code is already in the buffer,
            // so the answer always repeats the code before the result.
            const SaveResult result = store.save(save);
            out << result.error;
            writeList(out, result.createdIds);
        });
    }
    return std::nullopt;
}

} // namespace kq::contactWire
