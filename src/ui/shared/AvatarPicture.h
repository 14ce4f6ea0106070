#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kq {

// Picture bytes drawn as a square tile: scaled to fill (cropped), corners rounded by 8.
// `valid` says whether the bytes decode; the avatar shows initials when they do not.
class AvatarPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY bytesChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY bytesChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit AvatarPicture(QQuickItem* parent = nullptr);

    QByteArray bytes() const { return m_data; }
    void setBytes(const QByteArray& data);
    bool valid() const { return !m_image.isNull(); }
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    void paint(QPainter* painter) override;

signals:
    void bytesChanged();
    void radiusChanged();

private:
    QByteArray m_data;
    QImage m_image;
    qreal m_radius = 8;
};

} // namespace kq
