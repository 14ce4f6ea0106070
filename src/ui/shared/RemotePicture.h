#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kq {

// The bytes of one server picture for an avatar tile, from the PictureSource in Services. A new
// reference keeps the previous bytes until its own arrive; one that cannot be had (none
// installed, a failed fetch) gives no bytes. Each reference is asked for once per change, so a
// failure is never retried from here.
class RemotePicture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The server's reference: anything with `url` and `version` (the records' picture
    // reference, or a plain object); undefined, null or an empty url: no picture.
    Q_PROPERTY(QVariant reference READ reference WRITE setReference NOTIFY referenceChanged)
    // The bytes, or undefined while there are none.
    Q_PROPERTY(QVariant bytes READ bytes NOTIFY bytesChanged)
    // A fetch for the current reference runs.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    explicit RemotePicture(QObject* parent = nullptr);

    QVariant reference() const { return m_reference; }
    void setReference(const QVariant& reference);
    QVariant bytes() const { return m_bytes ? QVariant(*m_bytes) : QVariant(); }
    bool loading() const { return m_loading; }
    // The bytes, empty while there are none.
    QByteArray fetched() const { return m_bytes.value_or(QByteArray()); }

    // The url and version a reference names; empty texts when it names none.
    static std::pair<QString, QString> parts(const QVariant& reference);

signals:
    void referenceChanged();
    void bytesChanged();
    void loadingChanged();

private:
    void ask();
    void settle(std::optional<QByteArray> bytes);
    void setBytes(std::optional<QByteArray> bytes);
    void setLoading(bool loading);

    QVariant m_reference;
    QString m_url;
    QString m_version;
    std::optional<QByteArray> m_bytes;
    bool m_loading = false;
    QMetaObject::Connection m_stored;
    QMetaObject::Connection m_missing;
};

} // namespace kq
