#pragma once

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kq {

// The text helpers the views share.
class Format : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString dayLabel(const QDateTime& date);
    Q_INVOKABLE static QString initials(const QString& name);
    // The initials' pixel size on a tile of `size`: 0.4 of it at the 13/17 scale of the font,
    // rounded half away from zero (12 at 40, 20 at 64).
    Q_INVOKABLE static int initialsSize(qreal size);
    // A running time: m:ss below an hour (0:42, 12:05), then h:mm:ss (1:02:03); 0:00 below zero.
    Q_INVOKABLE static QString elapsed(qint64 seconds);
    // The number to dial for a typed or pasted text; "" when it is not a phone number.
    Q_INVOKABLE static QString dialable(const QString& text);
    // What the dial pad keeps of a pasted text: its numbers and "+", "*", "#" (pastedNumber).
    Q_INVOKABLE static QString pastedNumber(const QString& text);
    // A length in seconds as minutes and two-digit seconds ("1:05", "66:40"); the seconds are
    // rounded half to even, and anything not positive reads 0:00.
    Q_INVOKABLE static QString duration(double seconds);
    // Whole seconds as an integer: anything not positive or not finite is 0, and a number past any
    // real length of time (a server may send 1e300) is held at `maxSeconds`, so the conversion
    // is always defined.
    static qint64 wholeSeconds(double whole);
    static constexpr qint64 maxSeconds = qint64(1) << 52;
    // An ISO 8601 date and time from the server ("2026-12-09T08:30:00.123Z"); a time without
    // a zone designator is UTC. Invalid when the text is not a date with a time.
    Q_INVOKABLE static QDateTime isoDate(const QString& text);
};

} // namespace kq
