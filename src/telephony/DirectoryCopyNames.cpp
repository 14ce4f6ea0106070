#include "telephony/DirectoryCopyNames.h"

#include "data/DirectoryCache.h"

namespace kq {

std::optional<QString> DirectoryCopyNames::name(const QString& number) const
{
    for (const DirectoryContact& contact : DirectoryCache::load()) {
        if (contact.id == number)
            return contact.name;
    }
    return std::nullopt;
}

} // namespace kq
