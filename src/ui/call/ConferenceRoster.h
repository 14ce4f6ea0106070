#pragma once

#include "data/AvatarRef.h"
#include "data/Directory.h"
#include "live/Conference.h"
#include "session/DirectoryStore.h"
#include "session/RecordListModel.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kq::ui {

// The tiles of the conference view: the roster of the followed conference with the signed-in
// user first, then by the instant each participant joined; each row says whether it is the
// user and which directory picture it shows. Main thread only.
class ConferenceRoster : public kq::RecordListModel { // qualified for the QML type registrar
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kq::live::Conference conference READ conference WRITE setConference NOTIFY
                   conferenceChanged)
    // The signed-in user's id; empty while nobody is signed in.
    Q_PROPERTY(QString meId READ meId WRITE setMeId NOTIFY meIdChanged)
    // Where the participants' pictures come from; none: no pictures.
    Q_PROPERTY(
        kq::DirectoryStore* directory READ directory WRITE setDirectory NOTIFY directoryChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY conferenceChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        DisplayNameRole,
        IsMeRole,
        MutedRole,
        TalkingRole,
        HasQualityRole,
        QualityLevelRole,
        HasAvatarRole,
        AvatarRole,
    };
    Q_ENUM(Role)

    struct Row {
        live::Participant participant;
        bool isMe = false;
        std::optional<AvatarRef> avatar;
        bool operator==(const Row&) const = default;
    };

    explicit ConferenceRoster(QObject* parent = nullptr);

    // The participant is the signed-in user: both ids known and equal.
    static bool isMe(const live::Participant& participant, const std::optional<QString>& meId);
    // The user's own tile first; then by the instant of `joinedAt`, those without one first and
    // those whose text is no time last; equals keep their roster order.
    static QList<live::Participant> ordered(QList<live::Participant> participants,
                                            const std::optional<QString>& meId);
    // The picture of the directory user the participant is, if any.
    static std::optional<AvatarRef> picture(const live::Participant& participant,
                                            const std::optional<Directory>& directory);
    // Party name, else its number.
    static QString displayName(const live::Participant& participant);

    const live::Conference& conference() const { return m_conference; }
    void setConference(const live::Conference& conference);
    QString meId() const { return m_meId; }
    void setMeId(const QString& meId);
    DirectoryStore* directory() const { return m_directory; }
    void setDirectory(DirectoryStore* directory);
    int count() const { return int(m_rows.size()); }
    bool locked() const { return m_conference.locked; }
    const QList<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void conferenceChanged();
    void meIdChanged();
    void directoryChanged();
    void countChanged();

private:
    void rebuild();

    live::Conference m_conference;
    QString m_meId;
    QPointer<DirectoryStore> m_directory;
    QMetaObject::Connection m_directoryWatch;
    QList<Row> m_rows;
};

} // namespace kq::ui
