#pragma once

#include "data/Directory.h"
#include "session/DirectoryStore.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kq::ui {

// The directory rows of the transfer sheet: colleagues other than the signed-in user, then
// groups, then call flows, each in directory order, those with an extension only, matched by
// the directory search rule. A new query removes and inserts rows rather than resetting the
// list, so typing keeps the view's rows; a new directory or user resets it. Main thread only.
class TransferCandidates : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        kq::DirectoryStore* directory READ directory WRITE setDirectory NOTIFY directoryChanged)
    // The signed-in user's id, left out of the list; empty: nobody is left out.
    Q_PROPERTY(QString meId READ meId WRITE setMeId NOTIFY meIdChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, ExtensionRole, HasAvatarRole, AvatarRole };
    Q_ENUM(Role)

    explicit TransferCandidates(QObject* parent = nullptr);

    // The search rule: the query trimmed of spaces and tabs; empty keeps everything, else a
    // name containing it (ignoring case and accents) or an extension beginning with it.
    static bool matches(const Directory::Entry& entry, const QString& query);
    static QList<Directory::Entry> candidates(const std::optional<Directory>& directory,
                                              const std::optional<QString>& meId,
                                              const QString& query);
    // The entries any query can show: users but the signed-in one, groups, flows, each with an
    // extension, in that order.
    static QList<Directory::Entry> pool(const std::optional<Directory>& directory,
                                        const std::optional<QString>& meId);

    DirectoryStore* directory() const { return m_directory; }
    void setDirectory(DirectoryStore* directory);
    QString meId() const { return m_meId; }
    void setMeId(const QString& meId);
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    int count() const { return int(m_rows.size()); }
    // The extension of a row ("" outside the list).
    Q_INVOKABLE QString extensionAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void directoryChanged();
    void meIdChanged();
    void queryChanged();
    void countChanged();

private:
    // A new pool resets the rows; the same pool with a new query changes only what differs.
    void rebuildPool();
    void refilter();

    QPointer<DirectoryStore> m_directory;
    QMetaObject::Connection m_directoryWatch;
    QString m_meId;
    QString m_query;
    QList<Directory::Entry> m_pool;
    // Positions in m_pool, ascending.
    QList<qsizetype> m_rows;
};

} // namespace kq::ui
