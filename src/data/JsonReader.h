#pragma once

#include "data/ShownText.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

namespace kq {

// Type-checked reading of one JSON object. QJsonValue's toString() and friends quietly give a
// default on a wrong type; the server's records must instead fail as a whole, naming the key.
//
// Required keys: missing, null or of another type throw JsonReader::Error.
// Optional keys: missing or null give std::nullopt; another type throws too.
// Keys are matched exactly; keys nobody asks for are ignored.
//
// Records read themselves with a static `T::read(const JsonReader&)` and nest through record(),
// optionalRecord() and recordList(), so an error names the full path ("calls[2].mine.role").
class JsonReader {
public:
    // A reading failure: where (a dotted path of keys and indexes) and what was expected.
    class Error : public std::exception {
    public:
        Error(QString path, QString message);
        // The key path, e.g. "users[3].avatar.version"; empty for the document itself.
        const QString& path() const { return m_path; }
        // E.g. `key "afterS": expected a whole number, got 20.5`.
        const QString& message() const { return m_message; }
        const char* what() const noexcept override { return m_what.constData(); }

    private:
        QString m_path;
        QString m_message;
        QByteArray m_what;
    };

    // `value` must be an object; `path` names it in errors (empty for the document itself).
    explicit JsonReader(const QJsonValue& value, const QString& path = {});

    // Parses a whole UTF-8 JSON document (object or array); a syntax error throws.
    static QJsonValue parse(const QByteArray& json);

    // A text that must be kept exactly (an id, a URL) and is longer than its bound: it cannot be
    // cut, so the entry that holds it is skipped where it is one of a list.
    class OverLong : public Error {
    public:
        using Error::Error;
    };

    // Reads a top-level list answer: `value` must be an array whose every element reads as T;
    // an element holding an over-long id is skipped, and the rest is read. Past the first `most`
    // elements nothing is read.
    template <class T>
    static QList<T> readList(const QJsonValue& value, const QString& path = {},
                             qsizetype most = std::numeric_limits<qsizetype>::max())
    {
        if (!value.isArray())
            throw Error(path, describe(path, "expected an array", value));
        QList<T> out;
        const QJsonArray array = value.toArray();
        const qsizetype count = std::min(array.size(), most);
        out.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            try {
                out.append(T::read(JsonReader(array.at(i), indexPath(path, i))));
            } catch (const OverLong&) {
            }
        }
        return out;
    }
    // Reads a whole document as one T (an object) or a list of T (an array).
    template <class T> static T readDocument(const QByteArray& json)
    {
        return T::read(JsonReader(parse(json)));
    }

    const QJsonObject& object() const { return m_object; }
    const QString& path() const { return m_path; }
    bool has(const QString& key) const;         // present and not null
    QJsonValue value(const QString& key) const; // raw; Undefined when missing

    // The string as it came, of any length; for what is no server's answer (files the app wrote,
    // tokens). A server's texts are read with text(), id() or url() below.
    QString string(const QString& key) const;
    std::optional<QString> optionalString(const QString& key) const;
    // Every text of a server's answer is bounded, so that a server cannot make one the size of
    // the answer. A text (a name, a number, a time, a word) is what ShownText makes of it: cut
    // past its bound, without bidirectional controls. An id (it travels into paths, topics and
    // log lines) or a URL must stay exact: one past its bound throws OverLong.
    static constexpr qsizetype maxTextLength = ShownText::maxLength;
    static constexpr qsizetype maxIdLength = 256;
    static constexpr qsizetype maxUrlLength = 8192;
    QString text(const QString& key) const;
    std::optional<QString> optionalText(const QString& key) const;
    QStringList textList(const QString& key) const;
    std::optional<QStringList> optionalTextList(const QString& key) const;
    // A display name: a text.
    QString name(const QString& key) const { return text(key); }
    QString id(const QString& key) const;
    std::optional<QString> optionalId(const QString& key) const;
    QString url(const QString& key) const;
    bool boolean(const QString& key) const;
    std::optional<bool> optionalBoolean(const QString& key) const;
    // A JSON number with a whole value that fits 64 bits: 30 and 30.0 read, 20.5 fails.
    qint64 integer(const QString& key) const;
    std::optional<qint64> optionalInteger(const QString& key) const;
    // Any JSON number.
    double number(const QString& key) const;
    std::optional<double> optionalNumber(const QString& key) const;
    QStringList stringList(const QString& key) const;
    std::optional<QStringList> optionalStringList(const QString& key) const;

    JsonReader child(const QString& key) const;
    std::optional<JsonReader> optionalChild(const QString& key) const;
    QJsonArray array(const QString& key) const;
    std::optional<QJsonArray> optionalArray(const QString& key) const;

    template <class T> T record(const QString& key) const { return T::read(child(key)); }
    template <class T> std::optional<T> optionalRecord(const QString& key) const
    {
        if (auto c = optionalChild(key))
            return T::read(*c);
        return std::nullopt;
    }
    template <class T>
    QList<T> recordList(const QString& key,
                        qsizetype most = std::numeric_limits<qsizetype>::max()) const
    {
        return readList<T>(required(key, "expected an array"), keyPath(key), most);
    }
    template <class T> std::optional<QList<T>> optionalRecordList(const QString& key) const
    {
        if (!has(key))
            return std::nullopt;
        return readList<T>(m_object.value(key), keyPath(key));
    }

    // Types read from a single JSON value rather than an object (a time stamp, a name given as a
    // string or an object) implement `static T fromJson(const QJsonValue&, const QString& path)`.
    template <class T> auto field(const QString& key) const
    {
        return T::fromJson(required(key, "expected a value"), keyPath(key));
    }
    template <class T>
    auto optionalField(const QString& key) const
        -> std::optional<decltype(T::fromJson(QJsonValue(), QString()))>
    {
        if (!has(key))
            return std::nullopt;
        return T::fromJson(m_object.value(key), keyPath(key));
    }
    // An object used as a map from text keys to records.
    template <class T> QMap<QString, T> recordMap(const QString& key) const
    {
        const JsonReader map = child(key);
        QMap<QString, T> out;
        for (auto it = map.m_object.begin(); it != map.m_object.end(); ++it)
            out.insert(it.key(), T::read(JsonReader(it.value(), map.keyPath(it.key()))));
        return out;
    }
    template <class T> std::optional<QMap<QString, T>> optionalRecordMap(const QString& key) const
    {
        if (!has(key))
            return std::nullopt;
        return recordMap<T>(key);
    }

    // Throws an Error at `key` with the given message; for records' own checks.
    [[noreturn]] void fail(const QString& key, const QString& message) const;
    QString boundedString(const QString& key, qsizetype maxLength, const char* what) const;

    QString keyPath(const QString& key) const;
    static QString indexPath(const QString& path, qsizetype index);
    // `key "x": expected ..., got ...` for errors.
    static QString describe(const QString& path, const char* expected, const QJsonValue& got);

private:
    QJsonValue required(const QString& key, const char* expected) const;
    [[noreturn]] void mistyped(const QString& key, const char* expected,
                               const QJsonValue& got) const;

    QJsonObject m_object;
    QString m_path;
};

} // namespace kq
