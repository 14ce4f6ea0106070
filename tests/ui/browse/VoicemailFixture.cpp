/*
 * Serves the QML voicemail tests a rows model that needs no server. Maps in the server's JSON form
 * are read into the message model, and VoicemailRowsModel names each caller through PhoneContacts.
 * PhoneContacts reads an in-memory store shared with this fixture, so contacts added later appear
 * on the book's next load.
 */
#include "VoicemailFixture.h"

#include "PictureFolder.h"
#include "data/JsonReader.h"
#include "data/Settings.h"
#include "fakes/TestImages.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QtQml/qqml.h>

#include <QCoro/QCoroTask>

// m_store is declared before m_contacts, so the store already exists when the contacts object is
// given it.
VoicemailFixture::VoicemailFixture(QObject* parent)
    : QObject(parent), m_store(std::make_shared<kq::fakes::MemoryContactStore>()),
      m_contacts(m_store)
{
    // The address book is read whatever an earlier test left in the settings.
    kq::Settings().remove(QString::fromLatin1(kq::PhoneContacts::EnabledKey));
    m_rows.setSourceModel(&m_messages);
    m_rows.setContacts(&m_contacts);
}

VoicemailFixture::~VoicemailFixture()
{
    m_rows.setSourceModel(nullptr);
}

QString VoicemailFixture::picturesDir() const
{
    return kq::test::picturesDir();
}

QString VoicemailFixture::scheme() const
{
    return kq::test::colorScheme();
}

void VoicemailFixture::setMessages(const QVariantList& messages)
{
    QList<kq::VoicemailMessage> all;
    // Each map is read as the JSON object a server reply would hold.
    for (const QVariant& message : messages)
        all << kq::VoicemailMessage::read(
            kq::JsonReader(QJsonObject::fromVariantMap(message.toMap())));
    m_messages.setMessages(all);
}

void VoicemailFixture::addContact(const QString& name, const QStringList& numbers, bool photo)
{
    m_store->addContact(name, numbers,
                        photo ? std::optional(kq::fakes::pngBytes(Qt::darkCyan)) : std::nullopt);
    QCoro::waitFor(m_contacts.load());
}

namespace {

void registerFixture()
{
    qmlRegisterType<VoicemailFixture>("Palvox.Test.Voicemail", 1, 0, "VoicemailFixture");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerFixture)
