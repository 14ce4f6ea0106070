#pragma once

#include <QObject>
#include <QString>

namespace kq {

class SessionScope;

// Base of the parts a session owns: the scope they act in, and how they report a failed user
// action (the session shows it as its error).
class SessionPart : public QObject {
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
    SessionPart(SessionScope& scope, QObject* parent) : QObject(parent), m_scope(scope) {}
    ~SessionPart() override;

    void report(const QString& text);
    void clearError();

    SessionScope& m_scope;

private:
    QString m_error;
};

} // namespace kq
