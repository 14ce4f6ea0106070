#pragma once

#include "app/SearchProvider.h"

#include <QDBusAbstractAdaptor>

namespace kq {

// The desktop runner's search interface on a SearchProvider.
class RunnerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
public:
    explicit RunnerAdaptor(SearchProvider* provider);

public slots:
    QList<kq::RunnerAction> Actions();
    QList<kq::RunnerMatch> Match(const QString& query);
    void Run(const QString& matchId, const QString& actionId);
};

} // namespace kq
