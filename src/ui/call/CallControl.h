#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kq {
class DirectoryStore;
class Live;
class Phone;
} // namespace kq

namespace kq::ui {

// The call window's actions on Phone's active call, and what the live feed says about it. Each
// action finds the active call again when it runs and does nothing without one; `callId` names
// the active call, so a view can tell when another call took its place. The view gives it
// Phone, Live and the session's directory.
class CallControl : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kq::Phone* phone READ phone WRITE setPhone NOTIFY sourcesChanged REQUIRED)
    Q_PROPERTY(kq::Live* live READ live WRITE setLive NOTIFY sourcesChanged REQUIRED)
    Q_PROPERTY(kq::DirectoryStore* directory READ directory WRITE setDirectory NOTIFY sourcesChanged
                   REQUIRED)
    Q_PROPERTY(QString callId READ callId NOTIFY callIdChanged)
    // The directory's picture references of the active call's and the held call's party
    // (undefined: none, the initials show); they follow the calls and the directory.
    Q_PROPERTY(QVariant callerAvatar READ callerAvatar NOTIFY picturesChanged)
    Q_PROPERTY(QVariant heldAvatar READ heldAvatar NOTIFY picturesChanged)
    Q_MOC_INCLUDE("live/Live.h")
    Q_MOC_INCLUDE("session/DirectoryStore.h")
    Q_MOC_INCLUDE("telephony/Phone.h")
    // The live feed's level of the followed call (a CallStats level), when it has one.
    Q_PROPERTY(bool hasCallQuality READ hasCallQuality NOTIFY liveCallChanged)
    Q_PROPERTY(int callQuality READ callQuality NOTIFY liveCallChanged)
    // The followed call's legs, for the statistics panel.
    Q_PROPERTY(QVariant legs READ legs NOTIFY legsChanged)

public:
    explicit CallControl(QObject* parent = nullptr);

    Phone* phone() const;
    void setPhone(Phone* phone);
    Live* live() const;
    void setLive(Live* live);
    DirectoryStore* directory() const;
    void setDirectory(DirectoryStore* directory);

    QString callId() const { return m_callId; }
    QVariant callerAvatar() const { return m_callerAvatar; }
    QVariant heldAvatar() const { return m_heldAvatar; }
    bool hasCallQuality() const;
    int callQuality() const;
    QVariant legs() const;

    Q_INVOKABLE void hangUp();
    Q_INVOKABLE void toggleMute();
    // Whether every tone went out; false without a call.
    Q_INVOKABLE bool sendDigits(const QString& digits);

signals:
    void sourcesChanged();
    void callIdChanged();
    void picturesChanged();
    void liveCallChanged();
    void legsChanged();

private:
    void follow();
    void findPictures();

    QPointer<Phone> m_phone;
    QPointer<Live> m_live;
    QPointer<DirectoryStore> m_directory;
    QString m_callId;
    QVariant m_callerAvatar;
    QVariant m_heldAvatar;
};

} // namespace kq::ui
