#pragma once

#include "telephony/CallerNames.h"

namespace kq {

// Names from the directory copy, so it answers before the directory is loaded in this run: the
// first entry whose id is the number, exactly. Looked up in the copy the process holds in memory,
// which is read from the disk off the GUI thread when this is made.
class DirectoryCopyNames final : public CallerNames {
public:
    DirectoryCopyNames();
    std::optional<QString> name(const QString& number) const override;
};

} // namespace kq
