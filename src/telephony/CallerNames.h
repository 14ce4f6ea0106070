#pragma once

#include <QString>

#include <optional>

namespace kq {

// Whose number is this? One source of caller names: the session's colleagues, the address
// book, the on-disk directory copy. An absent result means "not known here"; a present empty
// text is a name.
class CallerNames {
public:
    virtual ~CallerNames() = default;
    virtual std::optional<QString> name(const QString& number) const = 0;
};

} // namespace kq
