#pragma once

#include "data/Directory.h"
#include "session/DirectoryStore.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kq::ui {

// What the colleague picker offers: the directory's people (without the signed-in user), then
// its groups, each kept when it matches the query and sorted by name. Call flows are never
// offered. Rebuilt whole when the directory, the user or the query changes.
class ColleagueChoices : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kq::DirectoryStore* directory READ directory WRITE setDirectory NOTIFY
                   directoryChanged REQUIRED)
    Q_PROPERTY(QString selfId READ selfId WRITE setSelfId NOTIFY selfIdChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        NameRole,
        ExtensionRole,
        IsGroupRole,
        SectionRole,
        FirstInSectionRole
    };

    explicit ColleagueChoices(QObject* parent = nullptr);

    DirectoryStore* directory() const { return m_directory; }
    void setDirectory(DirectoryStore* directory);
    const QString& selfId() const { return m_selfId; }
    void setSelfId(const QString& id);
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The first row's entry, for taking the first match; empty when there are no rows.
    Q_INVOKABLE QString firstId() const
    {
        return m_rows.isEmpty() ? QString() : m_rows[0].entry.id;
    }
    Q_INVOKABLE bool firstIsGroup() const { return !m_rows.isEmpty() && m_rows[0].isGroup; }

    // The entries of one list that pass the query, by name; equal names keep their order.
    static QList<Directory::Entry> filtered(const QList<Directory::Entry>& entries,
                                            const QString& query);

signals:
    void directoryChanged();
    void selfIdChanged();
    void queryChanged();

private:
    struct Row {
        Directory::Entry entry;
        bool isGroup = false;
    };
    void rebuild();

    QPointer<DirectoryStore> m_directory;
    QString m_selfId;
    QString m_query;
    QList<Row> m_rows;
};

} // namespace kq::ui
