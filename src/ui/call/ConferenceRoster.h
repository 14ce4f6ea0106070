#pragma once

#include "data/AvatarRef.h"
#include "live/Conference.h"
#include "session/DirectoryStore.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

namespace kq::ui {

// The tiles of the conference view: the roster of the followed conference with the signed-in
// user first, then by the instant each participant joined; each row says whether it is the
// user and which directory picture it shows. A new roster is applied as the rows that left,
// the rows that came and the rows that changed, so a join or a leave costs a view one tile
// rather than all of them. Main thread only; the work per roster is a hash look-up per
// participant and a sort of the roster, which the live feed bounds.
class ConferenceRoster : public QAbstractListModel {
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

    // More separate edits than this in one new roster (a snapshot unlike the roster held) reset
    // the model instead: each edit moves the rows after it.
    static constexpr int mostEdits = 64;

    explicit ConferenceRoster(QObject* parent = nullptr);

    // The participant is the signed-in user: both ids known and equal.
    static bool isMe(const live::Participant& participant, const std::optional<QString>& meId);
    // The user's own tile first; then by the instant of `joinedAt`, those without one first and
    // those whose text is no time last; equals keep their roster order.
    static QList<live::Participant> ordered(QList<live::Participant> participants,
                                            const std::optional<QString>& meId);
    // The picture of the directory user the participant is, if any.
    static std::optional<AvatarRef> picture(const live::Participant& participant,
                                            const DirectoryStore* directory);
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

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void conferenceChanged();
    void meIdChanged();
    void directoryChanged();
    void countChanged();

private:
    // Where a participant's join falls: unknown first, then by instant, then unreadable texts.
    struct JoinKey {
        int kind = 0;
        live::Stamp::Instant instant;
        auto operator<=>(const JoinKey&) const = default;
    };
    struct Row {
        // In the participants of the conference held, or of the one before while a new one is
        // being applied: rows are small, and making them copies nothing.
        const live::Participant* participant = nullptr;
        bool isMe = false;
        std::optional<AvatarRef> avatar;
        // Kept to sort the next roster without reading every time again.
        JoinKey joined;
        // Which of the participants with its id it is: 0 but for an id the roster holds twice.
        int repeat = 0;
        bool shows(const Row& other) const;
    };
    // What rows are matched by: the participant's id and its repeat.
    using Key = std::pair<QStringView, int>;

    static JoinKey joinKey(const live::Participant& participant);
    static QList<Row> sorted(QList<Row> rows);
    // Where each row held is, by its key.
    QHash<Key, qsizetype> heldByKey() const;
    // The rows for the roster, me and directory held now, in the order shown.
    QList<Row> rowsNow(const QHash<Key, qsizetype>& held) const;
    // Brings the rows in line with the roster, me and directory held now, by row edits.
    void update();
    void apply(QList<Row> next, const QHash<Key, qsizetype>& held);

    live::Conference m_conference;
    QString m_meId;
    QPointer<DirectoryStore> m_directory;
    QMetaObject::Connection m_directoryWatch;
    QList<Row> m_rows;
};

} // namespace kq::ui
