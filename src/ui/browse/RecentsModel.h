#pragma once

#include "session/Avatars.h"
#include "session/CallHistoryItem.h"
#include "session/DirectoryStore.h"
#include "telephony/PhoneContacts.h"

#include <QIdentityProxyModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kq {

// The merged call history (a CallHistoryModel as `sourceModel`) with what a recents row shows
// besides the call: the best name for the number from the directory and the user's contacts,
// the status line, whether the call was missed, and the picture. Rows follow the source; a
// changed directory, address book or fetched picture redraws them.
class RecentsModel : public QIdentityProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        kq::DirectoryStore* directory READ directory WRITE setDirectory NOTIFY directoryChanged)
    Q_PROPERTY(kq::PhoneContacts* contacts READ contacts WRITE setContacts NOTIFY contactsChanged)
    Q_PROPERTY(kq::Avatars* avatars READ avatars WRITE setAvatars NOTIFY avatarsChanged)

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

    DirectoryStore* directory() const { return m_directory; }
    void setDirectory(DirectoryStore* directory);
    PhoneContacts* contacts() const { return m_contacts; }
    void setContacts(PhoneContacts* contacts);
    Avatars* avatars() const { return m_avatars; }
    void setAvatars(Avatars* avatars);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The call on a row, read back from the source's roles.
    CallHistoryItem item(const QModelIndex& index) const;

signals:
    void directoryChanged();
    void contactsChanged();
    void avatarsChanged();

private:
    QVariant picture(const CallHistoryItem& item) const;
    void namesChanged();

    QPointer<DirectoryStore> m_directory;
    QPointer<PhoneContacts> m_contacts;
    QPointer<Avatars> m_avatars;
};

} // namespace kq
