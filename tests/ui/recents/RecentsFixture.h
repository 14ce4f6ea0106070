#pragma once

#include "RecentsModel.h"
#include "data/Recents.h"
#include "session/CallHistory.h"
#include "session/CallHistoryModel.h"
#include "session/SessionScope.h"

#include <QObject>
#include <QTemporaryDir>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

// The call history for the QML tests of the views that show it, without a server: the session's
// CallHistoryModel (what the tray panel lists) and the recents screen's RecentsModel over it,
// from the server's log and this computer's own call list. The history's calls are given as the
// server sends them and reach the history through its cache file, as at a start; the user is
// extension 200.
class RecentsFixture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kq::RecentsModel* model READ model CONSTANT)
    // Made anew by setCalls().
    Q_PROPERTY(kq::CallHistoryModel* history READ history NOTIFY historyChanged)
    // Where the tests save their pictures (KQ_PICTURES_DIR); empty: no pictures.
    Q_PROPERTY(QString picturesDir READ picturesDir CONSTANT)
    Q_PROPERTY(QString scheme READ scheme CONSTANT)

public:
    explicit RecentsFixture(QObject* parent = nullptr);
    ~RecentsFixture() override;

    kq::RecentsModel* model() { return &m_model; }
    kq::CallHistoryModel* history() { return m_historyModel.get(); }
    QString picturesDir() const;
    QString scheme() const;

    // The server's log rows ({callUuid, from, to, direction, startAt, ...}), newest first.
    Q_INVOKABLE void setCalls(const QVariantList& calls);
    // The next page of the log: these rows after the ones held.
    Q_INVOKABLE void appendCalls(const QVariantList& calls);
    // The newest page as a reload after a call brings it: it replaces the rows held, and the
    // lists change only where the rows differ.
    Q_INVOKABLE void reloadCalls(const QVariantList& calls);
    // A call of this computer: going on, or failed with that reason. Returns its id, the
    // history's id of its row.
    Q_INVOKABLE QString addLocalCall(const QString& remote, const QString& name,
                                     const QString& failure = QString());
    // Ends the call of this computer with that id; one ended without a failure leaves the list
    // to the server's log.
    Q_INVOKABLE void finishLocalCall(const QString& id, const QString& failure = QString());

signals:
    void historyChanged();

private:
    class Scope final : public kq::SessionScope {
    public:
        kq::API* api() const override { return nullptr; }
        quint64 generation() const override { return 1; }
        std::optional<kq::Me> me() const override { return std::nullopt; }
        void signedOutByServer() override {}
    };

    void rebuild();

    Scope m_scope;
    QTemporaryDir m_dir;
    QList<QVariant> m_calls;
    kq::Recents m_local;
    std::unique_ptr<kq::CallHistory> m_history;
    std::unique_ptr<kq::CallHistoryModel> m_historyModel;
    kq::RecentsModel m_model;
};
