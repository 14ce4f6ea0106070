/*
 * Shows a QImage in a scene graph image node, making the node on the first call and afterwards
 * swapping only its texture, filtering and rectangle.
 */
#include "ImageNode.h"

#include <QQuickWindow>
#include <QSGImageNode>

namespace kq {

QSGImageNode* showImage(QSGImageNode* node, QQuickWindow* window, const QImage& image,
                        const QRectF& rect, bool smooth)
{
    if (!node)
        node = window->createImageNode();
    QSGTexture* const previous = node->texture();
    // Ownership is off during the swap and on again after it, so the new texture goes with the
    // node.
    node->setOwnsTexture(false);
    node->setTexture(window->createTextureFromImage(image));
    node->setOwnsTexture(true);
    delete previous;
    node->setFiltering(smooth ? QSGTexture::Linear : QSGTexture::Nearest);
    node->setRect(rect);
    return node;
}

} // namespace kq
