#pragma once

#include "live/PresenceModel.h"
#include "session/ContactFilter.h"
#include "session/DirectoryFilter.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

// The directory screen's inputs for its QML tests, without a session: a directory given as
// the server's JSON, presence set user by user, and the address book's people.
class DirectoryFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(kq::DirectoryFilter* entries READ entries CONSTANT)
    Q_PROPERTY(kq::ContactFilter* contacts READ contacts CONSTANT)
    // Where the tests save their pictures (KQ_PICTURES_DIR); empty: no pictures.
    Q_PROPERTY(QString picturesDir READ picturesDir CONSTANT)
    Q_PROPERTY(QString scheme READ scheme CONSTANT)

public:
    explicit DirectoryFixture(QObject* parent = nullptr);

    kq::DirectoryFilter* entries() { return &m_entries; }
    kq::ContactFilter* contacts() { return &m_contacts; }
    QString picturesDir() const;
    QString scheme() const;

    // {users: [...], groups: [...], flows: [...]} as the server sends it.
    Q_INVOKABLE void setDirectory(const QVariantMap& directory);
    Q_INVOKABLE void clearDirectory();
    Q_INVOKABLE void setPresence(const QString& userId, const QString& state);
    // [{id, name, numbers: [...]}], in address-book order.
    Q_INVOKABLE void setPeople(const QVariantList& people);
    // The pictures the avatar tiles asked for so far, each as "url version".
    Q_INVOKABLE QStringList picturesAsked() const;

private:
    kq::live::PresenceModel m_presence;
    kq::DirectoryFilter m_entries;
    kq::ContactFilter m_contacts;
};
