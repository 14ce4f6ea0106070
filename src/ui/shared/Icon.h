#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kq {

// One of the app's bundled line icons (resources/icons), drawn in `color`. The icon files draw
// with currentColor, so one file serves every tint.
class Icon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY nameChanged)

public:
    explicit Icon(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // The named icon exists.
    bool valid() const { return !m_svg.isEmpty(); }

    void paint(QPainter* painter) override;

    // The SVG text of a bundled icon, empty for an unknown name.
    static QByteArray svg(const QString& name);

signals:
    void nameChanged();
    void colorChanged();

private:
    QString m_name;
    QByteArray m_svg;
    QColor m_color = Qt::black;
};

} // namespace kq
