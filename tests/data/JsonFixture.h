#pragma once

#include "data/JsonReader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

// Small JSON fixtures for record tests: load one from the source tree, change one value deep
// inside it, look one up.
namespace kq::test {

// A fixture under tests/<folder>/ of the source tree, parsed.
inline QJsonValue fixture(const QString& relativePath)
{
    QFile f(qEnvironmentVariable("KQ_SOURCE_DIR") + "/tests/" + relativePath);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(relativePath));
    return JsonReader::parse(f.readAll());
}

// Replaces (or, without a value, removes) the value at a path of keys and array indexes.
inline QJsonValue mutate(const QJsonValue& node, QStringList path,
                         const std::optional<QJsonValue>& to)
{
    const QString step = path.takeFirst();
    if (node.isArray()) {
        QJsonArray a = node.toArray();
        const int i = step.toInt();
        if (path.isEmpty())
            to ? a.replace(i, *to) : a.removeAt(i);
        else
            a.replace(i, mutate(a.at(i), path, to));
        return a;
    }
    QJsonObject o = node.toObject();
    if (path.isEmpty())
        to ? void(o.insert(step, *to)) : o.remove(step);
    else
        o.insert(step, mutate(o.value(step), path, to));
    return o;
}

inline QJsonValue at(const QJsonValue& node, const QStringList& path)
{
    QJsonValue v = node;
    for (const QString& step : path)
        v = v.isArray() ? v.toArray().at(step.toInt()) : v.toObject().value(step);
    return v;
}

// A path of keys and indexes as the reader names it in errors: "calls[1].mine.role".
inline QString errorPath(const QStringList& path)
{
    QString out;
    for (const QString& step : path) {
        bool index = false;
        step.toInt(&index);
        if (index)
            out += '[' + step + ']';
        else
            out += (out.isEmpty() ? "" : ".") + step;
    }
    return out;
}

} // namespace kq::test
