#pragma once

#include "session/SessionFeature.h"

#include <QObject>
#include <QString>

namespace kq {

class SessionScope;

// A session feature that is also an observable object: the scope it acts in, and how it
// reports a failed user action (the session shows it as its error).
class ReportingFeature : public QObject, public SessionFeature {
    Q_OBJECT
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    // The text of the last failed user action; empty when none.
    const QString& error() const { return m_error; }

signals:
    void errorChanged();
    // Emitted for every failure, also when the text is the same as the last one.
    void failed(const QString& text);

protected:
    ReportingFeature(SessionScope& scope, QObject* parent) : QObject(parent), m_scope(scope) {}
    ~ReportingFeature() override;

    void report(const QString& text);
    void clearError();

    SessionScope& m_scope;

private:
    QString m_error;
};

} // namespace kq
