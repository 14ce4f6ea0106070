#pragma once

#include "session/Avatars.h"
#include "session/DirectoryStore.h"
#include "telephony/PhoneContacts.h"

#include <QIdentityProxyModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kq {

// A list whose rows each stand for a phone number (`sourceModel`), named and pictured from the
// colleagues of the directory, the user's contacts and the colleagues' fetched pictures. A
// changed directory or address book redraws the rows' name and picture roles, a fetched picture
// their picture role.
class NamedRowsModel : public QIdentityProxyModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(
        kq::DirectoryStore* directory READ directory WRITE setDirectory NOTIFY directoryChanged)
    Q_PROPERTY(kq::PhoneContacts* contacts READ contacts WRITE setContacts NOTIFY contactsChanged)
    Q_PROPERTY(kq::Avatars* avatars READ avatars WRITE setAvatars NOTIFY avatarsChanged)

public:
    DirectoryStore* directory() const { return m_directory; }
    void setDirectory(DirectoryStore* directory);
    PhoneContacts* contacts() const { return m_contacts; }
    void setContacts(PhoneContacts* contacts);
    Avatars* avatars() const { return m_avatars; }
    void setAvatars(Avatars* avatars);

signals:
    void directoryChanged();
    void contactsChanged();
    void avatarsChanged();

protected:
    // `nameRoles`: the roles that depend on the names found; `pictureRole`: the picture's.
    NamedRowsModel(QList<int> nameRoles, int pictureRole, QObject* parent);

    std::optional<QString> colleagueName(const QString& number) const;
    std::optional<QString> contactName(const QString& number) const;
    // The colleague's server picture once fetched, else the contact's photo; undefined when
    // there is neither (the initials show). A colleague's picture wins also while it is being
    // fetched.
    QVariant picture(const QString& number) const;

private:
    void redraw(const QList<int>& roles);

    QList<int> m_nameRoles;
    int m_pictureRole;
    QPointer<DirectoryStore> m_directory;
    QPointer<PhoneContacts> m_contacts;
    QPointer<Avatars> m_avatars;
};

} // namespace kq
