#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

using EContact = struct _EContact;

namespace kq::fakes {

// A contact's raw vCard fields, read straight from Evolution Data Server the way other apps
// see them. Ids are the store's "<book uid>/<contact uid>".
struct RawContact {
    QString bookName;
    QString given, family, fullName, org;
    QList<QPair<QString, QStringList>> tels; // value, TYPE values
    QList<QPair<QString, QStringList>> emails;
    QStringList categories;
    QByteArray photo; // inline bytes or the file behind the link
    bool operator==(const RawContact&) const = default;
};

std::optional<RawContact> readRawContact(const QString& id);
// Changes a contact as another app would.
bool editRawContact(const QString& id, const std::function<void(EContact*)>& change);

} // namespace kq::fakes
