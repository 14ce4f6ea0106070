#pragma once

#include "data/AvatarRef.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace kq {

// One colleague, group or call flow; the list that holds it says which. Identified by `id`.
struct DirectoryEntry {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)

public:
    QString id{};
    QString name{};
    std::optional<QString> email{};
    std::optional<QString> extension_{}; // JSON key "extension"
    // Direct numbers besides the extension; no value and an empty list differ.
    std::optional<QStringList> numbers{};
    std::optional<AvatarRef> avatar{};

    static DirectoryEntry read(const JsonReader& r);
    QJsonObject toJson() const;
    // All six fields; a changed entry makes the colleagues be exported again.
    bool operator==(const DirectoryEntry&) const = default;
};

// The company directory: colleagues, ring groups and call flows.
struct Directory {
    Q_GADGET

public:
    // Declared beside this type: moc cannot see gadgets nested in a class.
    using Entry = DirectoryEntry;

    QList<Entry> users{};
    QList<Entry> groups{};
    QList<Entry> flows{};

    static Directory read(const JsonReader& r);
    QJsonObject toJson() const;
    bool operator==(const Directory&) const = default;

    // The same directory with every text made anew, one after another. A directory read from an
    // answer has its many small texts spread through the pages the answer's document took, which
    // then stay the process's for them once the document is gone (tens of megabytes for a large
    // company); made again after that, they lie together in as few pages as they need.
    static Directory packed(Directory directory);
};

} // namespace kq
