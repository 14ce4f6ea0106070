#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kq {

// When the recents list asks for the next page: its last row is in view and the list has not
// asked for the page after that row yet. A row that shows again, or stays in view while its
// page loads or after it failed, asks no second time; the list forgets what it asked when the
// user reloads.
class RecentsPaging : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static bool shouldLoadMore(bool lastRowShown, const QString& lastId,
                                           const QString& askedId)
    {
        return lastRowShown && !lastId.isEmpty() && askedId != lastId;
    }
};

} // namespace kq
