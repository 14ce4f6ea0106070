#pragma once

#include "RecentsModel.h"
#include "data/Recents.h"
#include "session/CallHistory.h"
#include "session/CallHistoryModel.h"
#include "session/SessionScope.h"

#include <QObject>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

// The recents screen's model for its QML tests: the app's RecentsModel over the call history
// and this computer's own call list, without a server. The history's calls are given as the
// server sends them and reach the history through its cache file, as at a start; the user is
// extension 200.
class RecentsFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(kq::RecentsModel* model READ model CONSTANT)
    // Where the tests save their pictures (KQ_PICTURES_DIR); empty: no pictures.
    Q_PROPERTY(QString picturesDir READ picturesDir CONSTANT)
    Q_PROPERTY(QString scheme READ scheme CONSTANT)

public:
    explicit RecentsFixture(QObject* parent = nullptr);
    ~RecentsFixture() override;

    kq::RecentsModel* model() { return &m_model; }
    QString picturesDir() const;
    QString scheme() const;

    // The server's log rows ({callUuid, from, to, direction, startAt, ...}), newest first.
    Q_INVOKABLE void setCalls(const QVariantList& calls);
    // The next page of the log: these rows after the ones held.
    Q_INVOKABLE void appendCalls(const QVariantList& calls);
    // A call of this computer: going on, or failed with that reason.
    Q_INVOKABLE void addLocalCall(const QString& remote, const QString& name,
                                  const QString& failure = QString());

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
