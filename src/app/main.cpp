/*
 * Starts the app: the environment is prepared before the QGuiApplication exists and the name is
 * set after it. AppStartup then decides from the arguments whether this process runs, hands off or
 * fails. Only a started app enters the event loop, and pending keyring writes are finished once
 * that loop returns.
 */
#include "AppStartup.h"
#include "platform/Keychain.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <utility>

Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AppPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_CallPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AccountPlugin)

int main(int argc, char* argv[])
{
    kq::AppStartup::prepareEnvironment();
    QGuiApplication app(argc, argv);
    kq::AppStartup::nameApplication();
    kq::AppStartup::Options options;
    options.arguments = QGuiApplication::arguments();
    kq::AppStartup startup(std::move(options));
    // HandedOff exits with status 0 and Failed with 1, in both cases without running the event
    // loop.
    switch (startup.start()) {
    case kq::AppStartup::Outcome::HandedOff:
        return 0;
    case kq::AppStartup::Outcome::Failed:
        return 1;
    case kq::AppStartup::Outcome::Started:
        break;
    }
    const int status = QGuiApplication::exec();
    // A sign-in renewed just before quitting may still be on its way to the keyring.
    kq::Keychain::finishPending();
    return status;
}
