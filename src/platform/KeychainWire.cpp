/*
 * Encodes the app's keychain requests and decodes the helper's answers as QDataStream frames. Each
 * frame is a one-byte call code followed by that call's fields, written at one fixed stream
 * version. The app builds requests with get, set and remove and checks the answers with readGet,
 * readSet and readRemove. The helper passes each request to answer, which decodes it, runs the
 * backend call and encodes the reply under the same code.
 */
#include "platform/KeychainWire.h"

#include <QDataStream>
#include <QIODevice>


namespace kq::keychainWire {

namespace {

// Pinned so that both processes lay the fields out the same way, whatever default their Qt release
// has.
constexpr auto streamVersion = QDataStream::Qt_6_4;

template <typename... Fields> QByteArray message(Call call, const Fields&... fields)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(streamVersion);
    // The code goes first; the fold then writes the fields in argument order.
    out << quint8(call);
    (out << ... << fields);
    return bytes;
}

// Reads the fields of a message of `call` into `fields`; false when the frame is another
// call's, short, or longer than they are.
template <typename... Fields>
bool readMessage(const QByteArray& frame, Call call, Fields&... fields)
{
    QDataStream in(frame);
    in.setVersion(streamVersion);
    quint8 code = 0;
    in >> code;
    if (in.status() != QDataStream::Ok || code != quint8(call))
        return false;
    (in >> ... >> fields);
    // atEnd rejects trailing bytes, so a frame carrying more fields than expected is refused
    // rather than half-read.
    return in.status() == QDataStream::Ok && in.atEnd();
}

std::optional<KeychainStatus> readStatus(const QByteArray& frame, Call call)
{
    KeychainStatus status;
    if (!readMessage(frame, call, status.ok, status.error))
        return std::nullopt;
    return status;
}

} // namespace

QByteArray get(const QString& service, const QString& account)
{
    return message(Call::Get, service, account);
}

QByteArray set(const QString& service, const QString& account, const QString& value)
{
    return message(Call::Set, service, account, value);
}

QByteArray remove(const QString& service, const QString& account)
{
    return message(Call::Remove, service, account);
}

std::optional<std::optional<QString>> readGet(const QByteArray& frame)
{
    // The outer nullopt means the frame is unreadable; the inner one means the helper found no
    // item.
    bool found = false;
    QString value;
    if (!readMessage(frame, Call::Get, found, value))
        return std::nullopt;
    return found ? std::optional<QString>(value) : std::nullopt;
}

std::optional<KeychainStatus> readSet(const QByteArray& frame)
{
    return readStatus(frame, Call::Set);
}

std::optional<KeychainStatus> readRemove(const QByteArray& frame)
{
    return readStatus(frame, Call::Remove);
}

std::optional<QByteArray> answer(KeychainBackend& backend, const QByteArray& request)
{
    // Only the code is read here, to pick a case; readMessage then parses the whole frame again
    // from its start.
    QDataStream in(request);
    in.setVersion(streamVersion);
    quint8 code = 0;
    in >> code;
    QString service, account, value;
    switch (Call(code)) {
    case Call::Get:
        if (!readMessage(request, Call::Get, service, account))
            return std::nullopt;
        if (const std::optional<QString> secret = backend.get(service, account))
            return message(Call::Get, true, *secret);
        // The empty string keeps a not-found answer in the same layout as a found one.
        return message(Call::Get, false, QString());
    case Call::Set: {
        if (!readMessage(request, Call::Set, service, account, value))
            return std::nullopt;
        const KeychainStatus status = backend.set(service, account, value);
        return message(Call::Set, status.ok, status.error);
    }
    case Call::Remove: {
        if (!readMessage(request, Call::Remove, service, account))
            return std::nullopt;
        const KeychainStatus status = backend.remove(service, account);
        return message(Call::Remove, status.ok, status.error);
    }
    }
    // Reached for an unknown code. An empty request also ends here, because its code stays 0.
    return std::nullopt;
}

} // namespace kq::keychainWire
