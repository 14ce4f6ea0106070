#pragma once

#include "platform/AudioOutput.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kq {

// Whether the default audio output is the computer's own speaker, asked off the UI thread:
// `builtIn` is a bool, or undefined until an answer came or when the output cannot be told.
class OutputProbe : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant builtIn READ builtIn NOTIFY builtInChanged)

public:
    explicit OutputProbe(QObject* parent = nullptr);

    QVariant builtIn() const;
    // Returns at once; builtIn follows.
    Q_INVOKABLE void refresh() { m_probe.refresh(); }

signals:
    void builtInChanged();

private:
    BuiltInOutputProbe m_probe;
};

} // namespace kq
