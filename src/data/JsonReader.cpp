/*
 * Implements the type-checked reader. Each typed getter first calls required(), which throws on a
 * missing or null key, then checks the JSON type and throws through mistyped(). The optional
 * getters check has() first and then call the same getter, so a present key of the wrong type
 * still throws. Paths grow as readers nest: child() gives the new reader keyPath(key), and list
 * elements get indexPath(), so each Error names where it failed.
 */
#include "data/JsonReader.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace kq {

namespace {

QString gotText(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Undefined:
        return QStringLiteral("nothing");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        // 17 significant digits print any double exactly, so a message shows 20.5 or a large whole
        // number without rounding.
        return QStringLiteral("the number %1").arg(v.toDouble(), 0, 'g', 17);
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    }
    // Reached only for a type value outside the cases above.
    return QStringLiteral("something else");
}

// A number that is whole and fits qint64. toInteger() falls back to its argument otherwise, so
// two different fallbacks tell a real value from a fallback without losing 64-bit precision.
std::optional<qint64> wholeNumber(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const qint64 a = v.toInteger(0);
    const qint64 b = v.toInteger(1);
    // For 30.0 both calls give 30 and it is accepted; for 20.5, or a number beyond qint64, they
    // give 0 and 1, so it fails.
    if (a != b)
        return std::nullopt;
    return a;
}

} // namespace

// m_what is built from m_message after the move; this works because m_message is declared before
// m_what and so is set first.
JsonReader::Error::Error(QString path, QString message)
    : m_path(std::move(path)), m_message(std::move(message)), m_what(m_message.toUtf8())
{}

JsonReader::JsonReader(const QJsonValue& value, const QString& path) : m_path(path)
{
    // Anything but an object, null included, throws under this reader's own path, so a nested
    // wrong type names its key.
    if (!value.isObject())
        throw Error(path, describe(path, "expected an object", value));
    m_object = value.toObject();
}

QJsonValue JsonReader::parse(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // A syntax error has an empty path and carries Qt's message and the byte offset.
    if (error.error != QJsonParseError::NoError)
        throw Error(
            {},
            QStringLiteral("not JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (doc.isArray())
        return doc.array();
    if (doc.isObject())
        return doc.object();
    throw Error({}, QStringLiteral("not JSON: empty document"));
}

bool JsonReader::has(const QString& key) const
{
    const auto it = m_object.constFind(key);
    // Null counts as absent, so an optional key sent as null reads as std::nullopt instead of
    // failing.
    return it != m_object.constEnd() && !it->isNull();
}

QJsonValue JsonReader::value(const QString& key) const
{
    return m_object.value(key);
}

QString JsonReader::keyPath(const QString& key) const
{
    // Example: a reader at "calls[2]" gives "calls[2].mine" for key "mine"; at the top level the
    // path is just the key.
    return m_path.isEmpty() ? key : m_path + u'.' + key;
}

QString JsonReader::indexPath(const QString& path, qsizetype index)
{
    return QStringLiteral("%1[%2]").arg(path).arg(index);
}

QString JsonReader::describe(const QString& path, const char* expected, const QJsonValue& got)
{
    // An empty path stands for the whole answer.
    const QString where =
        path.isEmpty() ? QStringLiteral("the answer") : QStringLiteral("key \"%1\"").arg(path);
    return QStringLiteral("%1: %2, got %3").arg(where, QLatin1String(expected), gotText(got));
}

void JsonReader::fail(const QString& key, const QString& message) const
{
    const QString path = keyPath(key);
    // Unlike mistyped(), the message is the caller's own, prefixed only with the key path.
    throw Error(path, QStringLiteral("key \"%1\": %2").arg(path, message));
}

void JsonReader::mistyped(const QString& key, const char* expected, const QJsonValue& got) const
{
    const QString path = keyPath(key);
    throw Error(path, describe(path, expected, got));
}

QJsonValue JsonReader::required(const QString& key, const char* expected) const
{
    const QJsonValue v = m_object.value(key);
    // A required key sent as null fails the same way as a missing one, reporting "got null".
    if (v.isUndefined() || v.isNull())
        mistyped(key, expected, v);
    return v;
}

QString JsonReader::string(const QString& key) const
{
    const QJsonValue v = required(key, "expected a string");
    if (!v.isString())
        mistyped(key, "expected a string", v);
    return v.toString();
}

QString JsonReader::boundedString(const QString& key, qsizetype maxLength, const char* what) const
{
    QString text = string(key);
    // Length is counted in UTF-16 units, so a character outside the Basic Multilingual Plane
    // counts as two.
    if (text.size() > maxLength) {
        const QString path = keyPath(key);
        // OverLong rather than plain Error, so that readList() skips just the element holding it
        // and keeps reading the rest.
        throw OverLong(path, QStringLiteral("key \"%1\": %2 of %3 characters, more than %4")
                                 .arg(path, QLatin1String(what))
                                 .arg(text.size())
                                 .arg(maxLength));
    }
    return text;
}

QString JsonReader::text(const QString& key) const
{
    // Unlike id() and url(), an over-long text is never rejected; ShownText::of decides what is
    // kept.
    return ShownText::of(string(key));
}

std::optional<QString> JsonReader::optionalText(const QString& key) const
{
    if (!has(key))
        return std::nullopt;
    return text(key);
}

QStringList JsonReader::textList(const QString& key) const
{
    QStringList list = stringList(key);
    // Each element is made shown text on its own, after stringList() has checked that all of them
    // are strings.
    for (QString& text : list)
        text = ShownText::of(text);
    return list;
}

std::optional<QStringList> JsonReader::optionalTextList(const QString& key) const
{
    if (!has(key))
        return std::nullopt;
    return textList(key);
}

QString JsonReader::url(const QString& key) const
{
    return boundedString(key, maxUrlLength, "a URL");
}

QString JsonReader::id(const QString& key) const
{
    return boundedString(key, maxIdLength, "an id");
}

std::optional<QString> JsonReader::optionalId(const QString& key) const
{
    if (!has(key))
        return std::nullopt;
    return id(key);
}

std::optional<QString> JsonReader::optionalString(const QString& key) const
{
    if (!has(key))
        return std::nullopt;
    return string(key);
}

bool JsonReader::boolean(const QString& key) const
{
    const QJsonValue v = required(key, "expected a boolean");
    if (!v.isBool())
        mistyped(key, "expected a boolean", v);
    return v.toBool();
}

std::optional<bool> JsonReader::optionalBoolean(const QString& key) const
{
    if (!has(key))
        return std::nullopt;
    return boolean(key);
}

qint64 JsonReader::integer(const QString& key) const
{
    const QJsonValue v = required(key, "expected a whole number");
    const auto n = wholeNumber(v);
    if (!n)
        mistyped(key, "expected a whole number", v);
    return *n;
}

std::optional<qint64> JsonReader::optionalInteger(const QString& key) const
{
    if (!has(key))
        return std::nullopt;
    return integer(key);
}

double JsonReader::number(const QString& key) const
{
    const QJsonValue v = required(key, "expected a number");
    // Any JSON number passes, whole or not, since Qt holds every number as a double.
    if (!v.isDouble())
        mistyped(key, "expected a number", v);
    return v.toDouble();
}

std::optional<double> JsonReader::optionalNumber(const QString& key) const
{
    if (!has(key))
        return std::nullopt;
    return number(key);
}

QStringList JsonReader::stringList(const QString& key) const
{
    const QJsonArray a = array(key);
    QStringList out;
    out.reserve(a.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QJsonValue v = a.at(i);
        if (!v.isString()) {
            // The element's own path, such as "tags[1]", so the error points at the bad element
            // rather than the list.
            const QString path = indexPath(keyPath(key), i);
            throw Error(path, describe(path, "expected a string", v));
        }
        out.append(v.toString());
    }
    return out;
}

std::optional<QStringList> JsonReader::optionalStringList(const QString& key) const
{
    if (!has(key))
        return std::nullopt;
    return stringList(key);
}

JsonReader JsonReader::child(const QString& key) const
{
    // The child reader carries the extended path, so an error deep inside a record names the whole
    // chain of keys.
    return JsonReader(required(key, "expected an object"), keyPath(key));
}

std::optional<JsonReader> JsonReader::optionalChild(const QString& key) const
{
    if (!has(key))
        return std::nullopt;
    return child(key);
}

QJsonArray JsonReader::array(const QString& key) const
{
    const QJsonValue v = required(key, "expected an array");
    // Null never reaches this check, since required() has already thrown for it.
    if (!v.isArray())
        mistyped(key, "expected an array", v);
    return v.toArray();
}

std::optional<QJsonArray> JsonReader::optionalArray(const QString& key) const
{
    if (!has(key))
        return std::nullopt;
    return array(key);
}

} // namespace kq
