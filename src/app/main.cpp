#include "ColleagueExport.h"
#include "Services.h"
#include "core/CreateSipClient.h"
#include "data/Account.h"
#include "data/Log.h"
#include "data/SearchProvider.h"
#include "live/Live.h"
#include "platform/EdsContactStore.h"
#include "platform/SingleInstance.h"
#include "telephony/CallAudio.h"
#include "telephony/CallWindows.h"
#include "telephony/ColleagueContacts.h"
#include "telephony/Phone.h"
#include "telephony/PhoneContacts.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>
#include <memory>
#include <stdexcept>

Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)

namespace {

// Where kqmobile: URLs go, from the command line or from a later launch. The session takes the
// sign-in redirects once it exists; until then they are only noted (never their query, which
// holds the authorization code).
std::function<void(const QString&)> openUrl = [](const QString&) {
    kq::log(QStringLiteral("app"), QStringLiteral("received a kqmobile: URL"));
};

void raiseMainWindow(QQmlApplicationEngine& engine)
{
    for (QObject* root : engine.rootObjects())
        if (auto* window = qobject_cast<QQuickWindow*>(root)) {
            window->show();
            window->raise();
            window->requestActivate();
        }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("palvox-kq"));
    QApplication::setApplicationDisplayName(QStringLiteral("palvox KQ"));
    QApplication::setOrganizationDomain(QStringLiteral("palvox.net"));
    QApplication::setDesktopFileName(QStringLiteral("net.palvox.kq"));

    // The desktop's search offers colleagues from the directory copy, also when it starts this
    // app through the bus name. The object is exported before SingleInstance takes that name:
    // a search that started the app is delivered as soon as the name is ours and must find it.
    kq::SearchProvider search;
    if (!search.exportOn(QDBusConnection::sessionBus()))
        kq::log(QStringLiteral("app"), QStringLiteral("desktop search is not available"),
                kq::LogLevel::Error);

    // A second launch (the browser's sign-in redirect, or starting the app again) hands its URL
    // to the running app and leaves before anything else starts.
    kq::SingleInstance instance;
    const std::optional<QString> url = kq::SingleInstance::urlArgument(QApplication::arguments());
    switch (instance.start(url)) {
    case kq::SingleInstance::Outcome::HandedOff:
        return 0;
    case kq::SingleInstance::Outcome::Failed:
        kq::log(QStringLiteral("app"), QStringLiteral("cannot reach the running palvox KQ"),
                kq::LogLevel::Error);
        return 1;
    case kq::SingleInstance::Outcome::Primary:
        break;
    }

    kq::startCoreLogging();

    // The app-wide objects, built once here and handed to QML through Palvox.Services.
    kq::Phone phone(kq::core::createSipClient, kq::Account::load());
    auto contactStore = std::make_shared<kq::EdsContactStore>();
    kq::PhoneContacts phoneContacts(contactStore);
    kq::ColleagueContacts colleagueContacts(contactStore);
    kq::ui::ColleagueExport colleagueExport(colleagueContacts);
    kq::CallWindows callWindows(phone);
    // The feed has no server until someone signs in; it is not started before that.
    kq::Live live([](std::chrono::seconds) -> QCoro::Task<kq::Live::Connection> {
        throw std::runtime_error("not signed in");
        co_return {};
    });
    kq::ui::Services::install({&phone, &phoneContacts, &colleagueExport, &callWindows, &live});
    // Once the app has a Phone: kq::CallContactIntent::handler = its dial-when-registered.

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    // Started by the bus for the desktop's search or a launcher's Activate: the window waits
    // until something asks for it, so typing a name in the shell does not pop the app up.
    if (QApplication::arguments().contains(QStringLiteral("--gapplication-service"))) {
        engine.setInitialProperties({{QStringLiteral("visible"), false}});
        kq::log(QStringLiteral("app"), QStringLiteral("started by the session bus; window hidden"));
    }
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Palvox/App/Main.qml")));

    instance.onUrl = [&engine](const QString& received) {
        raiseMainWindow(engine);
        openUrl(received);
    };
    instance.onActivate = [&engine] { raiseMainWindow(engine); };

    if (url)
        QTimer::singleShot(0, &app, [received = *url] { openUrl(received); });
    return QApplication::exec();
}
