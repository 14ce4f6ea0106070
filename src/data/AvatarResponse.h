#pragma once

#include "data/AvatarRef.h"

#include <optional>

namespace kq {

// The answer of the picture upload.
struct AvatarResponse {
    Q_GADGET

public:
    std::optional<AvatarRef> avatar{};

    static AvatarResponse read(const JsonReader& r);
    QJsonObject toJson() const;
    bool operator==(const AvatarResponse&) const = default;
};

} // namespace kq
