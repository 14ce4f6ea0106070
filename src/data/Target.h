#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace kq {

class JsonReader;

// Where a forwarded call goes: a colleague, ring group, call flow or voicemail box (by id), an
// outside number, or hang-up. A target whose "type" this version does not know is kept as the
// server's object (`Unknown`), so that saving other rules does not overwrite it with hang-up.
class Target {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString value READ value CONSTANT)

public:
    enum class Kind { User, Group, Flow, Voicemail, External, Hangup, Unknown };
    Q_ENUM(Kind)

    // The JSON keys, in writing order.
    struct Keys {
        static inline const QString type = QStringLiteral("type");
        static inline const QString id = QStringLiteral("id");
        static inline const QString number = QStringLiteral("number");
    };

    Target() = default; // hang-up
    static Target user(const QString& id) { return {Kind::User, id}; }
    static Target group(const QString& id) { return {Kind::Group, id}; }
    static Target flow(const QString& id) { return {Kind::Flow, id}; }
    static Target voicemail(const QString& id) { return {Kind::Voicemail, id}; }
    static Target external(const QString& number) { return {Kind::External, number}; }
    static Target hangup() { return {}; }

    Kind kind() const { return m_kind; }
    // The id for user, group, flow and voicemail; the number for external; else empty.
    const QString& value() const { return m_value; }
    // The server's object of an Unknown target, written back as it came.
    const QJsonObject& unknownObject() const { return m_unknown; }
    // The "type" text of the case ("user" ... "hangup"; the server's own text when Unknown).
    QString typeText() const;

    static Target read(const JsonReader& r);
    QJsonObject toJson() const;

    // Same case and payload; an Unknown target equals only an Unknown with the same object.
    bool operator==(const Target&) const = default;

private:
    Target(Kind kind, QString value) : m_kind(kind), m_value(std::move(value)) {}

    Kind m_kind = Kind::Hangup;
    QString m_value;
    QJsonObject m_unknown;
};

} // namespace kq
