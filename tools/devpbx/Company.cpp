/*
 * Loads the fixture company from a JSON file or from the compiled-in resource, and offers lookups
 * and edits on its named arrays. QJsonObject::value returns a copy, so each edit takes the array
 * out of m_data, changes it and inserts it back under the same name. Lookups compare the key
 * field's string value in array order, and the first match wins. directory and etag build derived
 * answers from the data.
 */
#include "devpbx/Company.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

// Resources of a static library must be registered by hand.
static void initDevPbxResources()
{
    // This must run before the resource file is opened, or the static library's
    // ':/devpbx/company.json' is not registered.
    Q_INIT_RESOURCE(devpbx_data);
}

namespace kq::devpbx {

Company Company::builtIn()
{
    initDevPbxResources();
    QString error;
    Company company = fromFile(QStringLiteral(":/devpbx/company.json"), &error);
    // Q_ASSERT_X is compiled out in release builds, where a broken fixture yields an empty
    // Company.
    Q_ASSERT_X(error.isEmpty(), "Company::builtIn", qPrintable(error));
    return company;
}

Company Company::fromFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return Company();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                  : QStringLiteral("not an object");
        return Company();
    }
    return Company(document.object());
}

QString Company::meId() const
{
    return m_data.value(QStringLiteral("me")).toString();
}

QJsonObject Company::user(const QString& id) const
{
    return find(QStringLiteral("users"), id).value_or(QJsonObject());
}

std::optional<QJsonObject> Company::find(const QString& name, const QString& id,
                                         const QString& key) const
{
    // A missing or non-array collection gives an empty list, so nothing is found.
    for (const QJsonValue& value : list(name))
        if (value.toObject().value(key).toString() == id)
            return value.toObject();
    return std::nullopt;
}

bool Company::update(const QString& name, const QString& id,
                     const std::function<void(QJsonObject&)>& change, const QString& key)
{
    QJsonArray objects = list(name);
    for (qsizetype i = 0; i < objects.size(); ++i) {
        QJsonObject object = objects.at(i).toObject();
        if (object.value(key).toString() != id)
            continue;
        change(object);
        objects.replace(i, object);
        // The changed copy replaces the whole array; only the first matching object changes.
        m_data.insert(name, objects);
        return true;
    }
    return false;
}

bool Company::remove(const QString& name, const QString& id, const QString& key)
{
    QJsonArray objects = list(name);
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (objects.at(i).toObject().value(key).toString() != id)
            continue;
        // Only the first matching object is removed; duplicates after it stay.
        objects.removeAt(i);
        m_data.insert(name, objects);
        return true;
    }
    return false;
}

void Company::append(const QString& name, const QJsonObject& object)
{
    QJsonArray objects = list(name);
    objects.append(object);
    // Appending under a missing name creates the array, since list gives an empty one.
    m_data.insert(name, objects);
}

QJsonObject Company::me() const
{
    return user(meId());
}

} // namespace kq::devpbx

namespace kq::devpbx {

QJsonObject Company::directory() const
{
    // Only these fields are copied; an object lacking them all still adds an empty entry, keeping
    // one entry per source object.
    static const QStringList fields{"id", "name", "email", "extension", "numbers", "avatar"};
    QJsonObject directory;
    for (const QString& collection :
         {QStringLiteral("users"), QStringLiteral("groups"), QStringLiteral("flows")}) {
        QJsonArray entries;
        for (const QJsonValue& value : m_data.value(collection).toArray()) {
            QJsonObject entry;
            for (const QString& field : fields)
                if (value.toObject().contains(field))
                    entry.insert(field, value.toObject().value(field));
            entries.append(entry);
        }
        directory.insert(collection, entries);
    }
    return directory;
}

QByteArray Company::etag(const QJsonObject& value)
{
    const QByteArray digest = QCryptographicHash::hash(
        QJsonDocument(value).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256);
    // The tag is a quote, the first 16 hex characters (64 bits) of the compact JSON's SHA-256, and
    // a quote. QJsonObject keeps its keys sorted, so equal objects serialise alike and share a
    // tag.
    return '"' + digest.toHex().left(16) + '"';
}

} // namespace kq::devpbx
