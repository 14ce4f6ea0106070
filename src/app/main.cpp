#include "AppDelegate.h"
#include "AppPreferences.h"
#include "AppWiring.h"
#include "ColleagueExport.h"
#include "ErrorNotifier.h"
#include "Services.h"
#include "ShellTypes.h"
#include "TrayController.h"
#include "WindowController.h"
#include "app/SearchProvider.h"
#include "app/StartCoreLogging.h"
#include "core/CreateSipClient.h"
#include "data/Account.h"
#include "data/Log.h"
#include "data/Settings.h"
#include "live/Live.h"
#include "platform/Autostart.h"
#include "platform/DesktopNotifications.h"
#include "platform/LoadedContactStore.h"
#include "platform/SingleInstance.h"
#include "session/DirectoryStore.h"
#include "session/Session.h"
#include "telephony/CallAudio.h"
#include "telephony/CallWindows.h"
#include "telephony/ColleagueContacts.h"
#include "telephony/Phone.h"
#include "telephony/PhoneContacts.h"

#include <QApplication>
#include <QNetworkInformation>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>
#include <utility>

Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AppPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_CallPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AccountPlugin)

int main(int argc, char* argv[])
{
    // Voicemail plays through GStreamer: Qt's ffmpeg back end crashes where no audio device is.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    // The name trays and screen readers show for the tray item (its title). Files keep the
    // name "palvox-kq": the cache folder is fixed, and older settings were kept under it.
    QApplication::setApplicationName(QStringLiteral("palvox KQ"));
    QApplication::setApplicationDisplayName(QStringLiteral("palvox KQ"));
    kq::Settings::setFormerApplicationName(QStringLiteral("palvox-kq"));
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

    // Declared before the phone, so it runs after the phone is gone: a phone stopped on sign-out
    // or at exit unregisters behind the UI, and the app waits for that only as it ends.
    struct FinishSip {
        ~FinishSip() { kq::core::finishStoppedClients(); }
    } finishSip;
    // The app-wide objects, built once here and handed to QML through Palvox.Services.
    kq::Phone phone(kq::core::createSipClient, kq::Account::load());
    auto contactStore =
        std::make_shared<kq::LoadedContactStore>(kq::LoadedContactStore::addressBookModule());
    kq::PhoneContacts phoneContacts(contactStore);
    kq::ColleagueContacts colleagueContacts(contactStore);
    kq::ui::ColleagueExport colleagueExport(colleagueContacts);
    kq::CallWindows callWindows(phone);
    // The one session: sign-in, the set-up for the signed-in user, and the live feed.
    kq::Session session(phone);
    kq::ui::Services::install(
        {&phone, &phoneContacts, &colleagueExport, &callWindows, &session.live(), &session});

    // The hooks between them, set once (the colleague export reads the session's directory).
    kq::AppWiring wiring(
        {phone, session, phoneContacts, colleagueContacts, colleagueExport, search.intent()});

    // The shell's objects the QML singletons hand out; made before the engine, gone after it.
    kq::AppPreferences preferences(nullptr, kq::Autostart());
    kq::app::AppPreferencesSingleton::instance = &preferences;
    kq::DesktopNotifications errorNotifications;
    kq::ErrorNotifier errorNotifier(phone, session, errorNotifications);

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    kq::WindowController windows(engine);
    kq::TrayController tray(
        engine, QUrl(QStringLiteral("qrc:/qt/qml/Palvox/App/TrayPanelWindow.qml")), &windows);
    preferences.setTray(&tray);
    kq::AppDelegate delegate(tray, windows);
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
    // The start-up benchmark times the main window's first frame from these lines, and its
    // first frame once the session's set-up has finished (the lists loaded).
    if (qEnvironmentVariableIsSet("PALVOX_KQ_REPORT_FIRST_FRAME") &&
        !engine.rootObjects().isEmpty())
        if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst())) {
            const auto reportNextFrame = [window](const char* line) {
                QObject::connect(
                    window, &QQuickWindow::frameSwapped, window,
                    [line] {
                        std::fputs(line, stdout);
                        std::fflush(stdout);
                    },
                    Qt::SingleShotConnection);
            };
            reportNextFrame("first-frame\n");
            QObject::connect(
                &session, &kq::Session::setUpFinished, window,
                [window, reportNextFrame] {
                    reportNextFrame("signed-in-frame\n");
                    window->update();
                },
                Qt::SingleShotConnection);
        }

    callWindows.setWindowActions(&windows);
    QObject::connect(&phoneContacts, &kq::PhoneContacts::privacySettingsRequested, &windows,
                     [&windows] { windows.open(kq::WindowActions::Window::Settings); });
    // A second launch raises the main window (and closes the tray panel).
    QObject::connect(&instance, &kq::SingleInstance::activated, &delegate,
                     [&delegate] { delegate.reopen(); });
    // Every kqmobile: URL, from the command line or a later launch, goes to the session, which
    // acts only on the redirect of the sign-in it is waiting for.
    QObject::connect(&instance, &kq::SingleInstance::urlReceived, &session,
                     [&delegate, &session](const QString& received) {
                         delegate.reopen();
                         [[maybe_unused]] auto task = session.handleRedirect(received);
                     });
    callWindows.start();
    delegate.finishLaunching();

    // Restore first; a URL this launch was given then reaches the session like a later one's.
    // Started once the main window has drawn its first frame, so reading the address book and
    // the kept sign-in do not hold that frame up; a main window that is hidden (started for the
    // desktop's search) or not drawn within a second does not hold them up either.
    const auto startUp = [&wiring, &instance, &session, url,
                          started = std::make_shared<bool>(false)] {
        if (std::exchange(*started, true))
            return;
        // A set-up that failed for want of a network tries again as soon as there is one.
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            QObject::connect(QNetworkInformation::instance(),
                             &QNetworkInformation::reachabilityChanged, &session,
                             [&session](QNetworkInformation::Reachability reachability) {
                                 if (reachability == QNetworkInformation::Reachability::Online)
                                     session.networkAvailable();
                             });
        [[maybe_unused]] auto task = wiring.startUp();
        if (url)
            instance.deliver({*url});
    };
    auto* mainWindow = engine.rootObjects().isEmpty()
                           ? nullptr
                           : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (mainWindow && mainWindow->isVisible()) {
        QObject::connect(mainWindow, &QQuickWindow::frameSwapped, &session, startUp,
                         Qt::SingleShotConnection);
        QTimer::singleShot(std::chrono::seconds(1), &session, startUp);
    } else {
        QTimer::singleShot(0, &session, startUp);
    }
    return QApplication::exec();
}
