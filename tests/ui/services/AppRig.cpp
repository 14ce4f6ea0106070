/*
 * Forwards QML calls to the fake phone rig and the session, and hands every QML engine the one rig
 * stored by install().
 */
#include "AppRig.h"

#include "session/Session.h"
#include "telephony/PhoneRig.h"

#include <QJSEngine>

namespace kq::test {

namespace {
AppRig* installed = nullptr;
}

void AppRig::registerPhone()
{
    m_phone.registered();
}

void AppRig::ringIn(const QString& remote, const QString& name)
{
    m_phone.ring(remote, name);
}

void AppRig::minimizeCall()
{
    m_phone.phone->setCallMinimized(true);
}

void AppRig::failSession(const QString& error)
{
    m_session.setErrorText(error);
}

void AppRig::install(AppRig* rig)
{
    installed = rig;
}

// Returns null unless install() ran first; C++ ownership keeps the JS engine from deleting the
// rig.
AppRig* AppRig::create(QQmlEngine*, QJSEngine* js)
{
    js->setObjectOwnership(installed, QJSEngine::CppOwnership);
    return installed;
}

} // namespace kq::test
