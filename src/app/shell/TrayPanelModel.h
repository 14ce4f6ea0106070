#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace kq {

class Phone;
class Session;

// What the tray panel reads of the session beyond the QML singletons: the signed-in user's name,
// extension and do-not-disturb, and the call card's actions. The panel window gives it the
// app's Phone and Session. Main thread.
class TrayPanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(kq::Phone* phone READ phone WRITE setPhone NOTIFY sourcesChanged REQUIRED)
    Q_PROPERTY(kq::Session* session READ session WRITE setSession NOTIFY sourcesChanged REQUIRED)
    Q_PROPERTY(QString userName READ userName NOTIFY userChanged)
    Q_PROPERTY(QString userExtension READ userExtension NOTIFY userChanged)
    Q_PROPERTY(bool doNotDisturb READ doNotDisturb NOTIFY userChanged)
    Q_MOC_INCLUDE("session/Session.h")
    Q_MOC_INCLUDE("telephony/Phone.h")

public:
    explicit TrayPanelModel(QObject* parent = nullptr);

    Phone* phone() const;
    void setPhone(Phone* phone);
    Session* session() const;
    void setSession(Session* session);

    QString userName() const;
    QString userExtension() const;
    // Off without a user or while the server holds no value.
    bool doNotDisturb() const;

    // Asks the server; the session switches back a change it refuses. Nothing without a user.
    Q_INVOKABLE void requestDoNotDisturb(bool wanted);
    // The panel's call card acts on the active call; nothing without one.
    Q_INVOKABLE void setMuted(bool muted);
    Q_INVOKABLE void hangUp();

signals:
    void sourcesChanged();
    void userChanged();

private:
    QPointer<Phone> m_phone;
    QPointer<Session> m_session;
};

} // namespace kq
