#pragma once

#include "NamedRowsModel.h"

#include <QDateTime>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kq {

// The mailbox's messages (a VoicemailMessageModel as `sourceModel`) with what a voicemail row
// shows besides the message: the name for the caller from the directory and the user's
// contacts, the number and length under it, the message's time, and the picture. Rows follow
// the source; a changed directory, address book or fetched picture redraws them.
class VoicemailRowsModel : public kq::NamedRowsModel { // qualified for the QML type registrar
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role {
        TitleRole = Qt::UserRole + 100,
        SubtitleRole,
        // The message's length as text ("1:05"); 0:00 when unknown.
        LengthRole,
        // The message has a caller to call back: present and not empty.
        HasCallerRole,
        // When the message was left; invalid, and hasDate false, when the server's text does
        // not parse.
        DateRole,
        HasDateRole,
        // The caller's picture bytes, chosen as NamedRowsModel::picture() says.
        PictureRole,
        // The row as a screen reader says it: "Unread, " for an unread message, the title and
        // the subtitle.
        SpokenRole,
    };
    Q_ENUM(Role)

    explicit VoicemailRowsModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The texts of a row, pure. A caller that is absent or empty counts as none.
    // The first name there is: "Unknown caller" without a caller, the colleague's, the
    // contact's; else the caller's number as it came.
    static QString title(const std::optional<QString>& caller,
                         const std::optional<QString>& colleagueName,
                         const std::optional<QString>& contactName);
    // The length alone when there is no caller or the title is the number itself, else
    // "number · length".
    static QString subtitle(const std::optional<QString>& caller, const QString& title,
                            std::optional<double> seconds);
    static QString spoken(bool unread, const QString& title, const QString& subtitle);
};

} // namespace kq
