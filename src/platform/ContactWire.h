#pragma once

#include "platform/ContactStore.h"

#include <QByteArray>

#include <chrono>
#include <optional>

namespace kq {

// How the app and its contacts helper (palvox-kq-contacts) talk over the helper's stdin and
// stdout: each message is a frame, a 32-bit big-endian length and that many bytes. A request
// names the ContactStore call and carries its arguments; the answer repeats the call's code
// before the result, so an answer to some other question reads as garbage.
namespace contactWire {

// A frame longer than this is garbage: it bounds what a broken peer can make the other allocate.
inline constexpr quint32 MaxFrame = 64 * 1024 * 1024;

// The helper's exit status when it ended because no request came: it read nothing, so a request
// written meanwhile was never seen and may be sent again.
inline constexpr int IdleExit = 3;

enum class Call : quint8 { Available = 1, Contacts, EnsureGroup, Find, Save };

// The requests, as the app writes them.
QByteArray available();
QByteArray contacts();
QByteArray ensureGroup(const QString& name);
QByteArray find(const QString& id);
QByteArray save(const ContactStore::SaveRequest& request);

// The answers, as the app reads them; nullopt when the frame is not the answer to that call.
std::optional<bool> readAvailable(const QByteArray& frame);
std::optional<QList<ContactStore::Contact>> readContacts(const QByteArray& frame);
std::optional<std::optional<ContactStore::Group>> readEnsureGroup(const QByteArray& frame);
std::optional<ContactStore::Lookup> readFind(const QByteArray& frame);
std::optional<ContactStore::SaveResult> readSave(const QByteArray& frame);

// The helper's side: the answer of `store` to one request; nullopt for a request it cannot read.
std::optional<QByteArray> answer(ContactStore& store, const QByteArray& request);

// Blocking frame I/O on a pipe. writeFrame never raises SIGPIPE. readFrame waits at most
// `timeout` when given (forever otherwise); nullopt on end of file, error, timeout or a length
// over MaxFrame, with the reason in `error` when given.
bool writeFrame(int fd, const QByteArray& payload);
std::optional<QByteArray> readFrame(int fd, std::optional<std::chrono::milliseconds> timeout,
                                    QString* error = nullptr);

} // namespace contactWire

} // namespace kq
