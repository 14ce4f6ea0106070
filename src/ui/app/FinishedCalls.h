#pragma once

#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

namespace kq {

// The newest finished calls of a call-history list: rows whose "inProgress" role is true are
// left out, and at most `limit` rows pass (all while `limit` is negative). The source's order
// is kept.
class FinishedCalls : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit FinishedCalls(QObject* parent = nullptr);

    int limit() const { return m_limit; }
    void setLimit(int limit);
    int count() const { return rowCount(); }

    void setSourceModel(QAbstractItemModel* source) override;

signals:
    void limitChanged();
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    // The limit counts rows before `sourceRow`, so any change in the source can move the cut.
    void refilter();

    int m_limit = -1;
    // Found on first use: a source may name its roles only once it holds rows.
    int inProgressRole() const;
    mutable int m_inProgressRole = -1;
};

} // namespace kq
