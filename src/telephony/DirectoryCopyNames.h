#pragma once

#include "telephony/CallerNames.h"

namespace kq {

// Names from the on-disk directory copy, read again on every lookup so it answers before the
// directory is loaded in this run: the first entry whose id is the number, exactly.
class DirectoryCopyNames final : public CallerNames {
public:
    std::optional<QString> name(const QString& number) const override;
};

} // namespace kq
