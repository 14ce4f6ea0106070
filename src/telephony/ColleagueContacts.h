#pragma once

#include "data/AvatarRef.h"
#include "data/Directory.h"
#include "platform/ContactStore.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QCoro/QCoroTask>

namespace kq {

// The user's choice to have the colleagues of the directory in their address book, and the
// export that keeps them there: one book and category named after the product, updated in place
// on every directory change. Lives on the main thread; the store is used on a worker.
class ColleagueContacts : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(qint64 count READ count NOTIFY countChanged)

public:
    struct Colleague {
        QString id;
        QString name;
        std::optional<QString> email;
        QStringList numbers; // direct numbers, directory order; never empty when exported
        std::optional<QString> extension_; // not written
        std::optional<QByteArray> image;   // the bytes of an image file
    };

    // Colleague id -> the id the store gave their contact.
    using ExportMap = QMap<QString, QString>;

    struct Result {
        ExportMap map;
        std::optional<QString> error; // only when the save failed
        bool wrote = false;           // the store took a change
    };

    using AvatarLoader = std::function<QCoro::Task<std::optional<QByteArray>>(AvatarRef)>;

    // The book, category, organisation and number label of every exported contact.
    static const QString GroupName;
    static constexpr char EnabledKey[] = "colleagues.export";
    static constexpr char MapKey[] = "colleagues.export.map";

    explicit ColleagueContacts(std::shared_ptr<ContactStore> store, QObject* parent = nullptr);

    bool enabled() const { return m_enabled; }
    bool syncing() const { return m_syncing; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    qint64 count() const { return m_count; }

    // Turning on checks that the address-book service answers, then syncs; turning off removes
    // every exported contact. A removal asked for during a sync runs right after it.
    QCoro::Task<> setEnabled(bool on, QList<Directory::Entry> users, std::optional<QString> selfId,
                             AvatarLoader loadAvatar);
    // Exports the users with a direct number, except the signed-in user. Asked for while another
    // sync runs, it runs once more after that one (with the latest users) and returns at once.
    QCoro::Task<> sync(QList<Directory::Entry> users, std::optional<QString> selfId,
                       AvatarLoader loadAvatar);

    // Writes `colleagues` into the store and returns the new map. Blocks; any thread but the
    // GUI's. Never throws.
    static Result apply(ContactStore& store, const QList<Colleague>& colleagues,
                        const ExportMap& map);
    static std::optional<ContactStore::Group> ensureGroup(ContactStore& store);
    // Given and family name: the last space-separated word is the family name.
    static std::pair<QString, QString> splitName(const QString& name);

    static ExportMap readMap();
    // The store's ids of the contacts the export made (the map's values).
    static QSet<QString> exportedIds();

signals:
    void enabledChanged();
    void syncingChanged();
    void lastErrorChanged();
    void countChanged();
    // Every sync and removal asked for so far has finished.
    void idle();
    // The export wrote into the address book: what was read from it is out of date.
    void storeChanged();

private:
    struct SyncRequest {
        QList<Directory::Entry> users;
        std::optional<QString> selfId;
        AvatarLoader loadAvatar;
    };
    struct Operation {
        std::optional<SyncRequest> sync; // absent: a removal
    };

    QCoro::Task<> drain();
    QCoro::Task<> runSync(SyncRequest request);
    QCoro::Task<> runRemoval();
    void finish(const Result& result);

    void setEnabledFlag(bool enabled);
    void setSyncing(bool syncing);
    void setLastError(const std::optional<QString>& error);
    void setCount(qint64 count);

    std::shared_ptr<ContactStore> m_store;
    bool m_enabled = false;
    bool m_syncing = false;
    std::optional<QString> m_lastError;
    qint64 m_count = 0;
    std::deque<Operation> m_queue;
    bool m_draining = false;
};

} // namespace kq
