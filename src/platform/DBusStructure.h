#pragma once

#include <QDBusArgument>

#include <tuple>

// A record that travels over D-Bus as a structure of its members, in order: the record gives
// them as `fields()` (const and not), a tuple of references, and this declares the two operators
// QtDBus marshals it with. Use it in the record's namespace.
#define KQ_DBUS_STRUCTURE(Record)                                                                  \
    [[maybe_unused]] inline QDBusArgument& operator<<(QDBusArgument& argument,                     \
                                                      const Record& record)                        \
    {                                                                                              \
        argument.beginStructure();                                                                 \
        std::apply([&](const auto&... field) { (argument << ... << field); }, record.fields());    \
        argument.endStructure();                                                                   \
        return argument;                                                                           \
    }                                                                                              \
    [[maybe_unused]] inline const QDBusArgument& operator>>(const QDBusArgument& argument,         \
                                                            Record& record)                        \
    {                                                                                              \
        argument.beginStructure();                                                                 \
        std::apply([&](auto&... field) { (argument >> ... >> field); }, record.fields());          \
        argument.endStructure();                                                                   \
        return argument;                                                                           \
    }
