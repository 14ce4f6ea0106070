#pragma once

#include <QJsonObject>
#include <QString>

namespace kq::devpbx {

// The fixture company the dashboard serves: one JSON document with the signed-in user's id
// ("me") and named collections ("users", ...). Endpoints read from it; tests may replace it.
class Company {
public:
    // The fixture compiled into the library (data/company.json).
    static Company builtIn();
    // Reads a fixture file; a file that is not a JSON object gives an error text.
    static Company fromFile(const QString& path, QString* error = nullptr);
    explicit Company(QJsonObject data = {}) : m_data(std::move(data)) {}

    const QJsonObject& data() const { return m_data; }
    QJsonObject& data() { return m_data; }

    QString meId() const;
    // The signed-in user's record as the user request answers it.
    QJsonObject me() const;
    // The directory answer: users, groups and flows with their public fields.
    QJsonObject directory() const;
    // A strong entity tag of a JSON value.
    static QByteArray etag(const QJsonObject& value);
    // A user of the "users" collection by id; empty when unknown.
    QJsonObject user(const QString& id) const;

private:
    QJsonObject m_data;
};

} // namespace kq::devpbx
