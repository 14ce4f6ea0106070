#pragma once

#include "NamedRowsModel.h"
#include "session/CallHistoryItem.h"

#include <QtQml/qqmlregistration.h>

namespace kq {

// The merged call history (a CallHistoryModel as `sourceModel`) with what a recents row shows
// besides the call: the best name for the number from the directory and the user's contacts,
// the status line, whether the call was missed, and the picture. Rows follow the source; a
// changed directory, address book or fetched picture redraws them.
class RecentsModel : public kq::NamedRowsModel { // qualified for the QML type registrar
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role {
        TitleRole = Qt::UserRole + 100,
        SubtitleRole,
        MissedRole,
        // False for a start time the server sent that does not parse: no date is shown.
        HasDateRole,
        // The colleague's server picture once fetched, else the contact's photo; undefined when
        // there is neither (the initials show).
        PictureRole,
    };
    Q_ENUM(Role)

    explicit RecentsModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The call on a row, read back from the source's roles.
    CallHistoryItem item(const QModelIndex& index) const;
};

} // namespace kq
