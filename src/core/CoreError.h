/*
 * An exception with a kind, a text for the user and, for unreachable errors only, a detail; its
 * private constructor leaves the static makers as the only way to build one. what() returns a
 * string joined once at construction, e.g. unreachable("Server", "timed out") gives "Server: timed
 * out" and timeout("Server") gives just "Server". Equality compares kind, text and detail.
 */
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace kq::core {

// The core's own failure, thrown by the operations that can fail.
class CoreError : public std::exception {
public:
    enum class Kind { InvalidSettings, Message, Unreachable, Timeout };

    static CoreError invalidSettings(const QString& text) { return {Kind::InvalidSettings, text}; }
    static CoreError message(const QString& text) { return {Kind::Message, text}; }
    static CoreError unreachable(const QString& what, const QString& detail)
    {
        return {Kind::Unreachable, what, detail};
    }
    static CoreError timeout(const QString& what) { return {Kind::Timeout, what}; }

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    // The second text of `unreachable`; empty otherwise.
    const QString& detail() const { return m_detail; }
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const CoreError& o) const
    {
        return m_kind == o.m_kind && m_text == o.m_text && m_detail == o.m_detail;
    }

private:
    CoreError(Kind kind, QString text, QString detail = {})
        : m_kind(kind), m_text(std::move(text)), m_detail(std::move(detail)),
          m_what((m_text + (m_detail.isEmpty() ? QString() : ": " + m_detail)).toStdString())
    {}
    Kind m_kind;
    QString m_text;
    QString m_detail;
    // Must stay declared after m_text and m_detail: its initializer reads them, and members start
    // in declaration order.
    std::string m_what;
};

} // namespace kq::core
