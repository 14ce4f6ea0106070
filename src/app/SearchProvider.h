#pragma once

#include "data/CallContactIntent.h"
#include "data/DirectoryContact.h"
#include "platform/DBusStructure.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace kq {

// One desktop-runner match: id, text, icon, match type, relevance, properties.
struct RunnerMatch {
    QString id;
    QString text;
    QString icon;
    int type = 0;
    double relevance = 0;
    QVariantMap properties;
    auto fields() const { return std::tie(id, text, icon, type, relevance, properties); }
    auto fields() { return std::tie(id, text, icon, type, relevance, properties); }
};
KQ_DBUS_STRUCTURE(RunnerMatch)

// One desktop-runner action: id, text, icon.
struct RunnerAction {
    QString id;
    QString text;
    QString icon;
    auto fields() const { return std::tie(id, text, icon); }
    auto fields() { return std::tie(id, text, icon); }
};
KQ_DBUS_STRUCTURE(RunnerAction)

// Offers the copied directory to the desktop's search (shell overview and runner), so a
// colleague can be called by typing a name or an extension. Reads the copy on every query,
// so it works before the directory is loaded in this run.
class SearchProvider : public QObject {
    Q_OBJECT
public:
    static constexpr char serviceName[] = "net.palvox.kq";
    static constexpr char objectPath[] = "/net/palvox/kq/SearchProvider";

    explicit SearchProvider(QObject* parent = nullptr);

    // Exports both search interfaces at objectPath. False when the path is taken.
    bool exportOn(QDBusConnection connection);
    // exportOn, then takes serviceName. False when the object path or the name is taken.
    bool registerOn(QDBusConnection connection);

    // Contacts matching every term (name containment ignoring case and accents, or exact id),
    // users before groups before flows.
    static QList<DirectoryContact> search(const QStringList& terms);
    // Calls the contact with this id through intent(); unknown ids do nothing.
    void call(const QString& id);
    CallContactIntent& intent() { return m_intent; }

private:
    CallContactIntent m_intent;
};

} // namespace kq

Q_DECLARE_METATYPE(kq::RunnerMatch)
Q_DECLARE_METATYPE(kq::RunnerAction)
