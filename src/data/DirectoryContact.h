#pragma once

#include <QString>

namespace kq {

// One copied directory entry as desktop search offers it: `id` is the extension to dial, so
// two entries with the same extension are the same contact to the desktop.
struct DirectoryContact {
    QString id;
    QString name;
    QString kind; // "Colleague", "Group" or "Call flow"

    // "Colleague · 201"
    QString subtitle() const { return kind + QStringLiteral(" \u00B7 ") + id; }
    bool operator==(const DirectoryContact&) const = default;
};

} // namespace kq
