#pragma once

class QImage;
class QQuickWindow;
class QRectF;
class QSGImageNode;

namespace kq {

// `node` (made in `window` when there is none yet) showing `image` over `rect`: the node stays
// and takes the new picture as its texture, for an item whose picture changes (a reused row's
// new one): a node taken out of the scene and another put in costs the renderer more than a
// changed texture. The old texture goes here, whether or not setting a texture deletes the one
// it owned. For an item's updatePaintNode, on the render thread.
QSGImageNode* showImage(QSGImageNode* node, QQuickWindow* window, const QImage& image,
                        const QRectF& rect, bool smooth);

} // namespace kq
