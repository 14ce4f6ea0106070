#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kq {
class Session;
}
namespace kq::fakes {
class PhoneRig;
}

namespace kq::test {

// Changes the state of the app's objects from C++, as the core and the server would, for the
// QML side to read through the singletons: what a view sees once the app's state moves on.
class AppRig : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppRig)
    QML_SINGLETON

public:
    AppRig(fakes::PhoneRig& phone, Session& session) : m_phone(phone), m_session(session) {}

    // The core reports the phone registered.
    Q_INVOKABLE void registerPhone();
    // A call rings in from `remote`, its caller named `name`.
    Q_INVOKABLE void ringIn(const QString& remote, const QString& name);
    Q_INVOKABLE void minimizeCall();
    Q_INVOKABLE void failSession(const QString& error);

    static void install(AppRig* rig);
    static AppRig* create(QQmlEngine*, QJSEngine* js);

private:
    fakes::PhoneRig& m_phone;
    Session& m_session;
};

} // namespace kq::test
