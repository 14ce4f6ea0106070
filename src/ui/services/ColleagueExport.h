#pragma once

#include "telephony/ColleagueContacts.h"
#include "telephony/ColleagueDirectory.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kq::ui {

// ColleagueContacts as the views use it: its state, and turning the export on or off or
// syncing it again without the arguments only the session has. Main thread.
class ColleagueExport : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ColleagueContacts)
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool hasLastError READ hasLastError NOTIFY lastErrorChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit ColleagueExport(ColleagueContacts& contacts, QObject* parent = nullptr);

    // Where the colleagues come from; until it is set there are none to export.
    void setDirectory(const ColleagueDirectory* directory) { m_directory = directory; }

    bool enabled() const { return m_contacts.enabled(); }
    bool syncing() const { return m_contacts.syncing(); }
    QString lastError() const { return m_contacts.lastErrorText(); }
    bool hasLastError() const { return m_contacts.lastError().has_value(); }
    int count() const { return int(m_contacts.count()); }

    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void sync();

    static ColleagueExport* create(QQmlEngine* qml, QJSEngine* js);

signals:
    void enabledChanged();
    void syncingChanged();
    void lastErrorChanged();
    void countChanged();

private:
    ColleagueContacts& m_contacts;
    const ColleagueDirectory* m_directory = nullptr;
};

} // namespace kq::ui
