#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace kq::devpbx {

// The fixture company the dashboard serves: one JSON document with the signed-in user's id
// ("me"), the SIP account handed to registered devices ("sip") and named collections of
// objects ("users", "groups", "flows", "queues", "voicemailBoxes", "devices", "calls").
// Endpoints read it on every request and write their changes back, so tests may replace or
// edit it at any time.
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

    // Collections: the objects of one named list, found by the value of `key`.
    QJsonArray list(const QString& name) const { return m_data.value(name).toArray(); }
    std::optional<QJsonObject> find(const QString& name, const QString& id,
                                    const QString& key = QStringLiteral("id")) const;
    // Changes the object in place; false when no object has that id.
    bool update(const QString& name, const QString& id,
                const std::function<void(QJsonObject&)>& change,
                const QString& key = QStringLiteral("id"));
    bool remove(const QString& name, const QString& id, const QString& key = QStringLiteral("id"));
    void append(const QString& name, const QJsonObject& object);

private:
    QJsonObject m_data;
};

} // namespace kq::devpbx
