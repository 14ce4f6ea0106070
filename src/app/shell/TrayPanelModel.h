#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace kq {

class CallHistoryModel;
class Phone;
class Session;

// What the tray panel reads of the session beyond the QML singletons: the signed-in user's name,
// extension and do-not-disturb, and the merged call history seen as this user. Main thread.
class TrayPanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString userName READ userName NOTIFY userChanged)
    Q_PROPERTY(QString userExtension READ userExtension NOTIFY userChanged)
    Q_PROPERTY(bool doNotDisturb READ doNotDisturb NOTIFY userChanged)
    Q_PROPERTY(kq::CallHistoryModel* history READ history CONSTANT)
    Q_MOC_INCLUDE("session/CallHistoryModel.h")

public:
    TrayPanelModel(Phone& phone, Session& session, QObject* parent = nullptr);
    ~TrayPanelModel() override;

    QString userName() const;
    QString userExtension() const;
    // Off without a user or while the server holds no value.
    bool doNotDisturb() const;
    CallHistoryModel* history() const;

    // Asks the server; the session switches back a change it refuses. Nothing without a user.
    Q_INVOKABLE void requestDoNotDisturb(bool wanted);
    // The panel's call card acts on the active call; nothing without one.
    Q_INVOKABLE void setMuted(bool muted);
    Q_INVOKABLE void hangUp();

signals:
    void userChanged();

private:
    void updateIdentity();

    Phone& m_phone;
    Session& m_session;
    std::unique_ptr<CallHistoryModel> m_history;
};

} // namespace kq
