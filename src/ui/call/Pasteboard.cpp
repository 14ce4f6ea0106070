/*
 * Reads the application clipboard; hasText checks its MIME data, and no data counts as no text.
 */
#include "Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kq {

bool Pasteboard::hasText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

QString Pasteboard::text()
{
    return QGuiApplication::clipboard()->text();
}

} // namespace kq
