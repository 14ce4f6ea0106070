#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kq::ui {

// One on/off preference of the app's settings file under `key` ("call.miniBar"): read when the
// key is set, written on every change, `fallback` while nothing (or no boolean) is stored.
class StoredFlag : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(bool fallback READ fallback WRITE setFallback NOTIFY fallbackChanged)
    Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)

public:
    using QObject::QObject;

    QString key() const { return m_key; }
    void setKey(const QString& key);
    bool fallback() const { return m_fallback; }
    void setFallback(bool fallback);
    bool value() const { return m_value; }
    void setValue(bool value);
    Q_INVOKABLE void toggle() { setValue(!m_value); }

signals:
    void keyChanged();
    void fallbackChanged();
    void valueChanged();

private:
    void load();

    QString m_key;
    bool m_fallback = false;
    bool m_value = false;
};

} // namespace kq::ui
