/*
 * Turns a reference into a url and version and asks the installed PictureSource for that picture.
 * When the answer is a running fetch, it listens for the source's stored and missing signals for
 * that request. settle ends each request: it drops both connections, clears loading and sets the
 * bytes, so only the latest request can change them.
 */
#include "RemotePicture.h"

#include "PictureSource.h"
#include "Services.h"

#include <QJSValue>
#include <QMetaProperty>
#include <QVariantMap>

namespace kq {

RemotePicture::RemotePicture(QObject* parent) : QObject(parent) {}

std::pair<QString, QString> RemotePicture::parts(const QVariant& reference)
{
    QVariant value = reference;
    // Unwrapped first, so a plain JavaScript object is read as a map below.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    // Undefined and null give empty parts, which ask() treats as no picture.
    if (!value.isValid() || value.isNull())
        return {};
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap map = value.toMap();
        return {map.value(QStringLiteral("url")).toString(),
                map.value(QStringLiteral("version")).toString()};
    }
    // A gadget (the records' picture reference): its two properties by name.
    if (const QMetaObject* meta = value.metaType().metaObject();
        meta && (value.metaType().flags() & QMetaType::IsGadget)) {
        // A gadget without one of the properties gives an empty text for it.
        const auto read = [&](const char* name) {
            const int index = meta->indexOfProperty(name);
            return index < 0 ? QString()
                             : meta->property(index).readOnGadget(value.constData()).toString();
        };
        return {read("url"), read("version")};
    }
    return {};
}

void RemotePicture::setReference(const QVariant& reference)
{
    auto [url, version] = parts(reference);
    // The reference is stored and signalled every time; only a changed url or version asks again,
    // so a new object naming the same picture keeps the current bytes and fetch.
    m_reference = reference;
    emit referenceChanged();
    if (url == m_url && version == m_version)
        return;
    m_url = std::move(url);
    m_version = std::move(version);
    ask();
}

void RemotePicture::ask()
{
    // Drops the listeners of the previous request, so its late answer cannot overwrite this one.
    disconnect(m_stored);
    disconnect(m_missing);
    PictureSource* source = ui::Services::objects().pictures;
    if (m_url.isEmpty() || !source) {
        settle(std::nullopt);
        return;
    }
    // Copied into the lambdas, so each answers only for the request it was made for, whatever
    // m_url holds when the signal comes.
    const QString url = m_url;
    const QString version = m_version;
    PictureSource::Answer answer = source->picture(url, version);
    // Bytes at hand, or no fetch running, settle at once.
    if (answer.bytes || !answer.pending) {
        settle(std::move(answer.bytes));
        return;
    }
    m_stored =
        connect(source, &PictureSource::stored, this,
                [this, url, version](const QString& u, const QString& v, const QByteArray& bytes) {
                    if (u == url && v == version)
                        settle(bytes);
                });
    m_missing = connect(source, &PictureSource::missing, this,
                        [this, url, version](const QString& u, const QString& v) {
                            if (u == url && v == version)
                                settle(std::nullopt);
                        });
    // The previous picture stays until this one's bytes arrive.
    setLoading(true);
}

void RemotePicture::settle(std::optional<QByteArray> bytes)
{
    disconnect(m_stored);
    disconnect(m_missing);
    setLoading(false);
    setBytes(std::move(bytes));
}

void RemotePicture::setBytes(std::optional<QByteArray> bytes)
{
    if (bytes == m_bytes)
        return;
    m_bytes = std::move(bytes);
    emit bytesChanged();
}

void RemotePicture::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

} // namespace kq
