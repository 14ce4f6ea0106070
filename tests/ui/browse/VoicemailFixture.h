#pragma once

#include "VoicemailRowsModel.h"
#include "fakes/MemoryContactStore.h"
#include "session/VoicemailMessageModel.h"
#include "telephony/PhoneContacts.h"

#include <QObject>
#include <QVariantList>

#include <memory>

// The voicemail list's model for its QML tests: the app's VoicemailRowsModel over the session's
// message model, filled with messages in the server's JSON form, naming callers from an address
// book in memory.
class VoicemailFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(kq::VoicemailMessageModel* messages READ messages CONSTANT)
    Q_PROPERTY(kq::VoicemailRowsModel* rows READ rows CONSTANT)
    // Where the tests save their pictures (KQ_PICTURES_DIR); empty: no pictures.
    Q_PROPERTY(QString picturesDir READ picturesDir CONSTANT)
    Q_PROPERTY(QString scheme READ scheme CONSTANT)

public:
    explicit VoicemailFixture(QObject* parent = nullptr);
    ~VoicemailFixture() override;

    kq::VoicemailMessageModel* messages() { return &m_messages; }
    kq::VoicemailRowsModel* rows() { return &m_rows; }
    QString picturesDir() const;
    QString scheme() const;
    Q_INVOKABLE void setMessages(const QVariantList& messages);
    // A person of the address book, with a photo of one colour or none; the book is read again
    // before this returns.
    Q_INVOKABLE void addContact(const QString& name, const QStringList& numbers,
                                bool photo = false);

private:
    kq::VoicemailMessageModel m_messages;
    std::shared_ptr<kq::fakes::MemoryContactStore> m_store;
    kq::PhoneContacts m_contacts;
    kq::VoicemailRowsModel m_rows;
};
