#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kq {

// One text kept in the app's settings under `key`: read when the key is set, written on every
// change. Empty while nothing is stored.
class StoredSetting : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)

public:
    using QObject::QObject;

    QString key() const { return m_key; }
    void setKey(const QString& key);
    QString value() const { return m_value; }
    void setValue(const QString& value);

signals:
    void keyChanged();
    void valueChanged();

private:
    void load();

    QString m_key;
    QString m_value;
};

} // namespace kq
