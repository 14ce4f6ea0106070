#pragma once

#include "platform/HelperFrames.h"
#include "platform/Keychain.h"

#include <QByteArray>

#include <optional>

namespace kq {

// How the app and its keychain helper (palvox-kq-keychain) talk, in frames (HelperFrames.h). A
// request names the KeychainBackend call and carries its arguments; the answer repeats the
// call's code before the result, so an answer to some other question reads as garbage.
namespace keychainWire {

enum class Call : quint8 { Get = 1, Set, Remove };

// The requests, as the app writes them.
QByteArray get(const QString& service, const QString& account);
QByteArray set(const QString& service, const QString& account, const QString& value);
QByteArray remove(const QString& service, const QString& account);

// The answers, as the app reads them; nullopt when the frame is not the answer to that call.
std::optional<std::optional<QString>> readGet(const QByteArray& frame);
std::optional<KeychainStatus> readSet(const QByteArray& frame);
std::optional<KeychainStatus> readRemove(const QByteArray& frame);

// The helper's side: the answer of `backend` to one request; nullopt for a request it cannot
// read.
std::optional<QByteArray> answer(KeychainBackend& backend, const QByteArray& request);

} // namespace keychainWire

} // namespace kq
