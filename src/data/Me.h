#pragma once

#include "data/AvatarRef.h"
#include "data/Forwarding.h"

#include <QVariant>

#include <optional>

namespace kq {

// The signed-in user. `avatar`, `dnd` and `forwarding` change when the user changes them here,
// without reading the user again.
struct Me {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool hasVoicemailBox READ hasVoicemailBox)
    // For the views: "" when absent.
    Q_PROPERTY(QString email READ emailText)
    Q_PROPERTY(QString extensionNumber READ extensionText)
    Q_PROPERTY(bool hasAvatar READ hasAvatar)
    // The picture reference for the views' avatar; undefined when absent.
    Q_PROPERTY(QVariant avatarRef READ avatarValue)

public:
    QString id{};
    QString name{};
    std::optional<QString> email{};
    std::optional<QString> extension_{}; // JSON key "extension"
    std::optional<QString> voicemailBoxId{};
    std::optional<AvatarRef> avatar{};
    // No value is not the same as false: each reader decides how to show it.
    std::optional<bool> dnd{};
    // No value (no rules object at all) differs from a Forwarding with all rules off.
    std::optional<Forwarding> forwarding{};
    // "never" forbids recording; anything else, or no value, allows it.
    std::optional<QString> recording{};

    bool hasVoicemailBox() const { return voicemailBoxId.has_value(); }
    QString emailText() const { return email.value_or(QString()); }
    QString extensionText() const { return extension_.value_or(QString()); }
    bool hasAvatar() const { return avatar.has_value(); }
    QVariant avatarValue() const { return avatar ? QVariant::fromValue(*avatar) : QVariant(); }

    static Me read(const JsonReader& r);
    QJsonObject toJson() const;
    bool operator==(const Me&) const = default;
};

} // namespace kq
