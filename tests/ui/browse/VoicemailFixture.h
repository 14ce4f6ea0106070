#pragma once

#include "session/VoicemailMessageModel.h"

#include <QObject>
#include <QVariantList>

// The voicemail list's model for its QML tests: the session's message model, filled with
// messages in the server's JSON form.
class VoicemailFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(kq::VoicemailMessageModel* messages READ messages CONSTANT)
    // Where the tests save their pictures (KQ_PICTURES_DIR); empty: no pictures.
    Q_PROPERTY(QString picturesDir READ picturesDir CONSTANT)
    Q_PROPERTY(QString scheme READ scheme CONSTANT)

public:
    using QObject::QObject;

    kq::VoicemailMessageModel* messages() { return &m_messages; }
    QString picturesDir() const;
    QString scheme() const;
    Q_INVOKABLE void setMessages(const QVariantList& messages);

private:
    kq::VoicemailMessageModel m_messages;
};
