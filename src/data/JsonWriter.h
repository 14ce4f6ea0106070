#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kq {

// Builds one JSON object the way the server's records are written: required fields always,
// optional fields only when they hold a value (the key is left out, never null).
class JsonWriter {
public:
    JsonWriter& put(const QString& key, const QJsonValue& value)
    {
        m_object.insert(key, value);
        return *this;
    }
    JsonWriter& put(const QString& key, const QString& value)
    {
        return put(key, QJsonValue(value));
    }
    JsonWriter& put(const QString& key, bool value) { return put(key, QJsonValue(value)); }
    JsonWriter& put(const QString& key, qint64 value) { return put(key, QJsonValue(value)); }
    JsonWriter& put(const QString& key, double value) { return put(key, QJsonValue(value)); }
    JsonWriter& put(const QString& key, const QStringList& value)
    {
        return put(key, QJsonValue(QJsonArray::fromStringList(value)));
    }
    // Any record with `QJsonObject toJson() const`.
    template <class T>
    requires requires(const T& t) { t.toJson(); }
    JsonWriter& put(const QString& key, const T& record)
    {
        return put(key, QJsonValue(record.toJson()));
    }
    template <class T> JsonWriter& put(const QString& key, const QList<T>& records)
    {
        QJsonArray array;
        for (const T& r : records)
            array.append(r.toJson());
        return put(key, QJsonValue(array));
    }
    template <class T> JsonWriter& putOptional(const QString& key, const std::optional<T>& value)
    {
        if (value)
            put(key, *value);
        return *this;
    }

    const QJsonObject& object() const { return m_object; }

    // The one-boolean request bodies: an object with exactly `key` and a JSON boolean.
    static QJsonObject oneBoolean(const QString& key, bool value) { return {{key, value}}; }

private:
    QJsonObject m_object;
};

} // namespace kq
