#pragma once

#include "platform/ContactStore.h"
#include "platform/HelperFrames.h"

#include <QByteArray>

#include <chrono>
#include <optional>

namespace kq {

// How the app and its contacts helper (palvox-kq-contacts) talk, in frames (HelperFrames.h). A
// request names the ContactStore call and carries its arguments; the answer repeats the call's code
// before the result, so an answer to some other question reads as garbage.
namespace contactWire {

using helperFrames::IdleExit;
using helperFrames::MaxFrame;
using helperFrames::readFrame;
using helperFrames::writeFrame;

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

} // namespace contactWire

} // namespace kq
