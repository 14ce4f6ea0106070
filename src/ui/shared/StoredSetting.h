#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kq::ui {

// One preference of the app's settings file under `key` ("call.miniBar", "section"): read when
// the key is set, written on every change. What it holds follows `fallback`: a boolean fallback
// makes it an on/off preference, anything else (the default, "") a text. `value` is the
// fallback while nothing, or a value of another kind (a hand-edited file), is stored.
class StoredSetting : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QVariant fallback READ fallback WRITE setFallback NOTIFY fallbackChanged)
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)

public:
    using QObject::QObject;

    QString key() const { return m_key; }
    void setKey(const QString& key);
    QVariant fallback() const { return m_fallback; }
    void setFallback(const QVariant& fallback);
    QVariant value() const { return m_value; }
    // Taken as the kind the fallback sets: a text for an on/off preference is refused.
    void setValue(const QVariant& value);
    // Turns an on/off preference over; a text is left alone.
    Q_INVOKABLE void toggle();

signals:
    void keyChanged();
    void fallbackChanged();
    void valueChanged();

private:
    bool isFlag() const { return m_fallback.typeId() == QMetaType::Bool; }
    void load();

    QString m_key;
    QVariant m_fallback = QString();
    QVariant m_value = QString();
};

} // namespace kq::ui
