#pragma once

#include <QString>

#include <exception>

namespace kq {

// An audio failure: a domain ("CallAudio" for our own, the engine's for the platform's), a
// numeric code and the text shown to the user.
class AudioError : public std::exception {
public:
    AudioError(QString domain, int code, QString description)
        : m_domain(std::move(domain)), m_code(code), m_description(std::move(description)),
          m_what(m_description.toUtf8())
    {}

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    QByteArray m_what;
};

} // namespace kq
