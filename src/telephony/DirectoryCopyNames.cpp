/*
 * Loads the directory cache at construction and answers a number with the name of the contact the
 * held cache finds.
 */
#include "telephony/DirectoryCopyNames.h"

#include "data/DirectoryCache.h"

namespace kq {

DirectoryCopyNames::DirectoryCopyNames()
{
    DirectoryCache::preload();
}

std::optional<QString> DirectoryCopyNames::name(const QString& number) const
{
    if (std::optional<DirectoryContact> contact = DirectoryCache::held()->find(number))
        return contact->name;
    return std::nullopt;
}

} // namespace kq
