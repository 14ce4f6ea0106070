#include "VoicemailFixture.h"

#include "PictureFolder.h"
#include "data/JsonReader.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QtQml/qqml.h>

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
    for (const QVariant& message : messages)
        all << kq::VoicemailMessage::read(
            kq::JsonReader(QJsonObject::fromVariantMap(message.toMap())));
    m_messages.setMessages(all);
}

namespace {

void registerFixture()
{
    qmlRegisterType<VoicemailFixture>("Palvox.Test.Voicemail", 1, 0, "VoicemailFixture");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerFixture)
