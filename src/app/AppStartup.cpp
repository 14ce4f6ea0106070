#include "AppStartup.h"

#include "AppDelegate.h"
#include "AppPreferences.h"
#include "AppWiring.h"
#include "ColleagueExport.h"
#include "ErrorNotifier.h"
#include "FreedMemory.h"
#include "Services.h"
#include "Theme.h"
#include "TrayController.h"
#include "WindowController.h"
#include "app/ControlsStyle.h"
#include "app/SearchProvider.h"
#include "app/SipModule.h"
#include "app/StartCoreLogging.h"
#include "data/Account.h"
#include "data/Log.h"
#include "data/Settings.h"
#include "live/Live.h"
#include "platform/AddressBookWatch.h"
#include "platform/Autostart.h"
#include "platform/DesktopNotifications.h"
#include "platform/HelperContactStore.h"
#include "platform/Keychain.h"
#include "platform/PrivateFiles.h"
#include "platform/SingleInstance.h"
#include "session/DeviceRegistration.h"
#include "session/Session.h"
#include "telephony/CallAudio.h"
#include "telephony/CallWindows.h"
#include "telephony/ColleagueContacts.h"
#include "telephony/Phone.h"
#include "telephony/PhoneContacts.h"
#include "telephony/Ringer.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QNetworkInformation>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <utility>

namespace kq {

AppStartup::FinishSip::~FinishSip()
{
    sipModule::finishStoppedClients();
}

AppStartup::AppStartup(Options options) : m_options(std::move(options)) {}

AppStartup::~AppStartup()
{
    // The windows go before the objects they show, and QML lets go of the objects before those
    // go; the members then end in the reverse order of their making.
    if (m_windows)
        m_windows->setDelegate(nullptr);
    m_delegate.reset();
    m_tray.reset();
    m_windows.reset();
    m_freedMemory.reset();
    m_engine.reset();
    if (m_session)
        ui::Services::install({});
    // The caches asked for last (the call log, the directory's copy) reach the disk before the
    // app ends.
    PrivateFiles::finishWrites();
}

void AppStartup::prepareEnvironment()
{
    // Voicemail plays through GStreamer: Qt's ffmpeg back end crashes where no audio device is.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    controlsStyle::useBasic();
}

void AppStartup::nameApplication()
{
    // The name trays and screen readers show for the tray item (its title). Files keep the
    // name "palvox-kq": the cache folder is fixed, and older settings were kept under it.
    QGuiApplication::setApplicationName(QStringLiteral("palvox KQ"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("palvox KQ"));
    Settings::setFormerApplicationName(QStringLiteral("palvox-kq"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("palvox.net"));
    QGuiApplication::setDesktopFileName(QStringLiteral("net.palvox.kq"));
}

AppStartup::Outcome AppStartup::start()
{
    FreedMemory::tuneAllocator();
    FreedMemory::endIdleThreadsSoon();
    // The desktop's search offers colleagues from the directory copy, also when it starts this
    // app through the bus name. The object is exported before SingleInstance takes that name:
    // a search that started the app is delivered as soon as the name is ours and must find it.
    m_search = std::make_unique<SearchProvider>();
    if (!m_search->exportOn(QDBusConnection::sessionBus()))
        log(QStringLiteral("app"), QStringLiteral("desktop search is not available"),
            LogLevel::Error);

    // A second launch (the browser's sign-in redirect, or starting the app again) hands its URL
    // to the running app and leaves before anything else starts.
    m_instance = std::make_unique<SingleInstance>();
    m_url = SingleInstance::urlArgument(m_options.arguments);
    switch (m_instance->start(m_url)) {
    case SingleInstance::Outcome::HandedOff:
        return Outcome::HandedOff;
    case SingleInstance::Outcome::Failed:
        log(QStringLiteral("app"), QStringLiteral("cannot reach the running palvox KQ"),
            LogLevel::Error);
        return Outcome::Failed;
    case SingleInstance::Outcome::Primary:
        break;
    }

    // Before any SIP client exists.
    startCoreLogging();
    m_finishSip.emplace();
    buildObjects();
    buildWindows();
    joinWindows();
    startWhenDrawn();
    return Outcome::Started;
}

// The app-wide objects, built once and handed to QML through Palvox.Services, and the hooks
// between them.
void AppStartup::buildObjects()
{
    // The password comes from the keyring once the first frame is drawn (startWhenDrawn): the
    // keyring's session takes a key exchange over the bus that the window need not wait for.
    // Its helper program starts now and connects meanwhile.
    Keychain::prepare();
    // The desktop's colour scheme is asked for now and waited for only before the window is
    // made (buildWindows): the answer comes while the rest is built.
    m_theme = Theme::followingDesktop(Theme::Fonts::Later);
    // Qt Quick's Text keeps what the default font resolves to from its making on, to tell when its
    // own font differs (Text.fontInfo): with the desktop's font the default, the first Text laid
    // out loaded that system font and its glyph cache for nothing, since every text names the
    // app's family. The app's body font is the default before any Text is made.
    QGuiApplication::setFont(m_theme->body());
    m_phone = std::make_unique<Phone>(sipModule::createClient, Account::loadWithoutPassword());
    std::shared_ptr<ContactStore> store = m_options.contactStore;
    if (!store)
        store = std::make_shared<HelperContactStore>(HelperContactStore::contactsHelper());
    m_phoneContacts = std::make_unique<PhoneContacts>(std::move(store));
    // The export writes through the contacts' store: the user's address-book setting holds for
    // it too.
    m_colleagueContacts = std::make_unique<ColleagueContacts>(m_phoneContacts->store());
    m_colleagueExport = std::make_unique<ui::ColleagueExport>(*m_colleagueContacts);
    m_callWindows = std::make_unique<CallWindows>(
        *m_phone, m_options.ringer ? m_options.ringer() : std::unique_ptr<Ringer>());
    // The one session: sign-in, the set-up for the signed-in user, and the live feed.
    m_session = std::make_unique<Session>(*m_phone, m_options.openUrl);

    // The hooks between them, set once (the colleague export reads the session's directory).
    m_wiring = std::make_unique<AppWiring>(
        AppWiring::Objects{*m_phone, *m_session, *m_phoneContacts, *m_colleagueContacts,
                           *m_colleagueExport, m_search->intent()});

    // What the views share beside them; made before the engine, gone after it.
    m_preferences = std::make_unique<AppPreferences>(nullptr, Autostart());
    ui::Services::install({.phone = m_phone.get(),
                           .phoneContacts = m_phoneContacts.get(),
                           .colleagueContacts = m_colleagueExport.get(),
                           .callWindows = m_callWindows.get(),
                           .live = &m_session->live(),
                           .session = m_session.get(),
                           .theme = m_theme.get(),
                           .pictures = &m_wiring->pictures(),
                           .preferences = m_preferences.get()});
    m_errorNotifications = std::make_unique<DesktopNotifications>();
    m_errorNotifier = std::make_unique<ErrorNotifier>(*m_phone, *m_session, *m_errorNotifications);
}

void AppStartup::buildWindows()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // What the set-up, a burst of frames or a closed window leave freed goes back to the system.
    m_freedMemory = std::make_unique<FreedMemory>(m_engine.get());
    QObject::connect(m_session.get(), &Session::setUpFinished, m_freedMemory.get(),
                     &FreedMemory::releaseSoon);
    m_windows = std::make_unique<WindowController>(*m_engine);
    m_tray = std::make_unique<TrayController>(*m_engine, m_options.trayPanel, m_windows.get());
    m_preferences->setTray(m_tray.get());
    m_delegate = std::make_unique<AppDelegate>(*m_tray, *m_windows);
    m_windows->setDelegate(m_delegate.get());
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(
        m_engine.get(), &QQmlApplicationEngine::objectCreationFailed, QCoreApplication::instance(),
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    // The first frame in the desktop's colours, given here: the main window does not read the
    // theme's module before its content.
    m_theme->waitForDesktop();
    QVariantMap initial{{QStringLiteral("color"), m_theme->background()}};
    // Started by the bus for the desktop's search or a launcher's Activate: the window waits
    // until something asks for it, so typing a name in the shell does not pop the app up.
    if (m_options.arguments.contains(QStringLiteral("--gapplication-service"))) {
        initial.insert(QStringLiteral("visible"), false);
        log(QStringLiteral("app"), QStringLiteral("started by the session bus; window hidden"));
    }
    m_engine->setInitialProperties(initial);
    m_engine->load(m_options.mainWindow);
}

QQuickWindow* AppStartup::mainWindow() const
{
    return m_engine->rootObjects().isEmpty()
               ? nullptr
               : qobject_cast<QQuickWindow*>(m_engine->rootObjects().constFirst());
}

void AppStartup::joinWindows()
{
    m_callWindows->setWindowActions(m_windows.get());
    // The directory's "Allow contacts in Settings" opens the settings at the address book.
    QObject::connect(
        m_phoneContacts.get(), &PhoneContacts::privacySettingsRequested, m_windows.get(),
        [windows = m_windows.get()] { windows->openSettingsAt(QStringLiteral("contacts")); });
    // A second launch raises the main window (and closes the tray panel).
    QObject::connect(m_instance.get(), &SingleInstance::activated, m_delegate.get(),
                     [delegate = m_delegate.get()] { delegate->reopen(); });
    // Every kqmobile: URL, from the command line or a later launch, goes to the session, which
    // acts only on the redirect of the sign-in it is waiting for.
    QObject::connect(
        m_instance.get(), &SingleInstance::urlReceived, m_session.get(),
        [delegate = m_delegate.get(), session = m_session.get()](const QString& received) {
            delegate->reopen();
            [[maybe_unused]] auto task = session->handleRedirect(received);
        });
    m_callWindows->start();
    m_delegate->finishLaunching(mainWindow());
}

// The address book is read again when its service comes (back) on the bus. Watched from the
// start-up after the first frame, as the first read comes then too: setting the watch up asks
// the bus, which that frame need not wait for.
void AppStartup::watchAddressBook()
{
    m_addressBookWatch = std::make_unique<AddressBookWatch>(QDBusConnection::sessionBus());
    QObject::connect(m_addressBookWatch.get(), &AddressBookWatch::returned, m_phoneContacts.get(),
                     [contacts = m_phoneContacts.get()] {
                         [[maybe_unused]] auto task = contacts->serviceReturned();
                     });
}

// Restore first; a URL this launch was given then reaches the session like a later one's.
// Started once the main window has drawn its first frame, so reading (and watching) the address
// book, the SIP password and the kept sign-in do not hold that frame up, nor do the fonts and the
// window's content (that frame shows the background alone); a main window that is hidden
// (started for the desktop's search) or not drawn within a second does not hold them up either.
void AppStartup::startWhenDrawn()
{
    Session* session = m_session.get();
    QQuickWindow* window = mainWindow();
    const auto startUp = [this, wiring = m_wiring.get(), instance = m_instance.get(), session,
                          url = m_url, window = QPointer<QQuickWindow>(window),
                          started = std::make_shared<bool>(false)] {
        if (std::exchange(*started, true))
            return;
        // The set-up's first request goes out before anything else here: what follows runs
        // while it is on its way.
        [[maybe_unused]] auto task = wiring->startUp();
        // The set-up resumes the phone's registration with it once the server has answered.
        [[maybe_unused]] auto password = session->loadSipPassword();
        // A restart resumes its device as soon as the server has said who the user is: the SIP
        // core that resuming starts is loaded meanwhile, off the main thread.
        if (!DeviceRegistration::storedDeviceId().isEmpty())
            sipModule::preload();
        // The first frame showed the background alone: the fonts and the window's content come
        // now, before anything lays out a text.
        Theme::loadFonts();
        if (window)
            window->setProperty("contentShown", true);
        watchAddressBook();
        // A set-up that failed for want of a network tries again as soon as there is one. What
        // tells (NetworkManager's backend, else GIO's network monitor and its threads) is loaded
        // when a retry is first pending: a set-up that succeeds never needs it.
        QObject::connect(
            session, &Session::retryScheduled, session,
            [session] {
                if (!QNetworkInformation::loadBackendByFeatures(
                        QNetworkInformation::Feature::Reachability))
                    return;
                QObject::connect(QNetworkInformation::instance(),
                                 &QNetworkInformation::reachabilityChanged, session,
                                 [session](QNetworkInformation::Reachability reachability) {
                                     if (reachability == QNetworkInformation::Reachability::Online)
                                         session->networkAvailable();
                                 });
            },
            Qt::SingleShotConnection);
        if (url)
            instance->deliver({*url});
    };
    if (window && window->isVisible()) {
        QObject::connect(window, &QQuickWindow::frameSwapped, session, startUp,
                         Qt::SingleShotConnection);
        QTimer::singleShot(std::chrono::seconds(1), session, startUp);
    } else {
        QTimer::singleShot(0, session, startUp);
    }
}

} // namespace kq
