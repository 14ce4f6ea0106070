#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kq {

// The system clipboard's plain text, for views that take a paste without a text field.
class Pasteboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Whether the clipboard holds text at all (an empty text counts).
    Q_INVOKABLE static bool hasText();
    Q_INVOKABLE static QString text();
};

} // namespace kq
