#pragma once

#include <QString>

namespace kq {

// The name of this computer's model, as the device registration sends it.
class HardwareModel {
public:
    // The firmware's product name (/sys/class/dmi/id/product_name), else the device tree's model
    // (/proc/device-tree/model), else empty. `root` stands in for "/" in tests.
    static QString read(const QString& root = QStringLiteral("/"));
};

} // namespace kq
