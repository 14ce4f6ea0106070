#pragma once

#include "session/DirectoryStore.h"

#include <QJsonObject>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kq::test {

// What the call sheets' QML tests need from C++: the development PBX's company directory, and
// live records built from the JSON the feed would carry. The runner sets it up before the
// first engine.
class CallSheetFixtures : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Fixtures)
    QML_SINGLETON
    Q_PROPERTY(kq::DirectoryStore* directory READ directory CONSTANT)
    // Where the picture tests save their PNG files; empty: they save nothing.
    Q_PROPERTY(QString picturesFolder READ picturesFolder CONSTANT)
    Q_PROPERTY(QString scheme READ scheme CONSTANT)

public:
    CallSheetFixtures(DirectoryStore* directory, QString picturesFolder, QString scheme);

    DirectoryStore* directory() const { return m_directory; }
    QString picturesFolder() const { return m_picturesFolder; }
    QString scheme() const { return m_scheme; }

    // A conference record as the feed's JSON gives it.
    Q_INVOKABLE QVariant conference(const QJsonObject& json) const;

    static void install(CallSheetFixtures* fixtures);
    static CallSheetFixtures* create(QQmlEngine*, QJSEngine* js);

private:
    DirectoryStore* m_directory;
    QString m_picturesFolder;
    QString m_scheme;
};

} // namespace kq::test
