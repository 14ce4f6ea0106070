#pragma once

#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QQmlApplicationEngine;
class QQuickWindow;

namespace kq {

class AddressBookWatch;
class AppDelegate;
class AppPreferences;
class AppWiring;
class CallWindows;
class ColleagueContacts;
class ContactStore;
class DesktopNotifications;
class ErrorNotifier;
class FreedMemory;
class Phone;
class PhoneContacts;
class Ringer;
class SearchProvider;
class Session;
class SingleInstance;
class Theme;
class TrayController;
class WindowController;

namespace ui {
class ColleagueExport;
}

// The app's start-up: builds the app-wide objects, the windows and the shell, and joins them,
// in the order they depend on each other. main() runs it, and so do the tests that need the
// app as it starts, so that they test this wiring and not a copy of it. Main thread; one per
// process (it installs the QML singletons).
class AppStartup {
public:
    // What a test may replace; the defaults are the app's own.
    struct Options {
        QStringList arguments;
        // The address book; none: the module loaded on first use.
        std::shared_ptr<ContactStore> contactStore{};
        // The ringer of incoming calls; none: the app's sound.
        std::function<std::unique_ptr<Ringer>()> ringer{};
        // How the sign-in opens the browser; none: the desktop's default browser.
        std::function<void(const QUrl&)> openUrl{};
        QUrl mainWindow{QStringLiteral("qrc:/qt/qml/Palvox/App/Main.qml")};
        QUrl trayPanel{QStringLiteral("qrc:/qt/qml/Palvox/App/TrayPanelWindow.qml")};
    };

    enum class Outcome {
        Started,   // this process is the app
        HandedOff, // another instance runs and took this launch's URL or activation
        Failed,    // another instance runs but could not be reached
    };

    explicit AppStartup(Options options);
    ~AppStartup();
    AppStartup(const AppStartup&) = delete;
    AppStartup& operator=(const AppStartup&) = delete;

    // The environment the app's libraries read, set once before the application object and
    // any thread exist: the environment never changes after that, since another thread may be
    // starting a helper program with it (posix_spawn reads it while the helper starts).
    static void prepareEnvironment();
    // Names the application (tray title, settings and cache folders, desktop file).
    static void nameApplication();

    // Everything up to the event loop. Only after Started do the accessors below hold objects.
    Outcome start();

    Phone& phone() const { return *m_phone; }
    Session& session() const { return *m_session; }
    PhoneContacts& phoneContacts() const { return *m_phoneContacts; }
    CallWindows& callWindows() const { return *m_callWindows; }
    SingleInstance& instance() const { return *m_instance; }
    QQmlApplicationEngine& engine() const { return *m_engine; }
    WindowController& windows() const { return *m_windows; }
    TrayController& tray() const { return *m_tray; }
    AppDelegate& delegate() const { return *m_delegate; }

private:
    void buildObjects();
    void buildWindows();
    void joinWindows();
    void watchAddressBook();
    void startWhenDrawn();
    // The window the engine made from the main window's file; null when it made none.
    QQuickWindow* mainWindow() const;

    // Runs after the phone is gone: a phone stopped on sign-out or at exit unregisters behind
    // the UI, and the app waits for that only as it ends.
    struct FinishSip {
        ~FinishSip();
    };

    Options m_options;
    std::optional<QString> m_url;
    std::unique_ptr<SearchProvider> m_search;
    std::unique_ptr<SingleInstance> m_instance;
    std::optional<FinishSip> m_finishSip;
    std::unique_ptr<Phone> m_phone;
    std::unique_ptr<PhoneContacts> m_phoneContacts;
    std::unique_ptr<ColleagueContacts> m_colleagueContacts;
    std::unique_ptr<AddressBookWatch> m_addressBookWatch;
    std::unique_ptr<ui::ColleagueExport> m_colleagueExport;
    std::unique_ptr<CallWindows> m_callWindows;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<AppWiring> m_wiring;
    std::unique_ptr<Theme> m_theme;
    std::unique_ptr<AppPreferences> m_preferences;
    std::unique_ptr<DesktopNotifications> m_errorNotifications;
    std::unique_ptr<ErrorNotifier> m_errorNotifier;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<FreedMemory> m_freedMemory;
    std::unique_ptr<WindowController> m_windows;
    std::unique_ptr<TrayController> m_tray;
    std::unique_ptr<AppDelegate> m_delegate;
};

} // namespace kq
