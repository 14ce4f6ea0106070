#include "AppStartup.h"
#include "FarEnd.h"
#include "SipEdge.h"
#include "Theme.h"
#include "TrayController.h"
#include "WindowController.h"
#include "core/CreateSipClient.h"
#include "data/API.h"
#include "data/Account.h"
#include "data/CallContactIntent.h"
#include "data/Recents.h"
#include "data/Settings.h"
#include "devpbx/DevPbx.h"
#include "fakes/MappedLibraries.h"
#include "fakes/MemoryContactStore.h"
#include "platform/AddressBookWatch.h"
#include "platform/Keychain.h"
#include "platform/PrivateFiles.h"
#include "session/CallHistory.h"
#include "session/DirectoryStore.h"
#include "session/Session.h"
#include "telephony/CallAudio.h"
#include "telephony/CallWindows.h"
#include "telephony/ColleagueContacts.h"
#include "telephony/Phone.h"
#include "telephony/PhoneContacts.h"
#include "telephony/Ringer.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AppPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_CallPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AccountPlugin)

using namespace kq;
using devpbx::FarEnd;
using devpbx::SipEdge;

extern char** environ;

namespace {
constexpr int kSipTimeout = 20000;

// The process's environment as the C library keeps it: the array and each entry's string.
struct Environment {
    char** array = nullptr;
    std::vector<const char*> entries;
    bool operator==(const Environment&) const = default;
};

Environment environment()
{
    Environment now{environ, {}};
    for (char** entry = environ; entry && *entry; ++entry)
        now.entries.push_back(*entry);
    return now;
}
// The files and module folders (qmldir) the engine looked up since it was given this, on
// whichever thread: an import of a module is looked up before its plugin is loaded.
class LookUps final : public QQmlAbstractUrlInterceptor {
public:
    QUrl intercept(const QUrl& url, DataType) override
    {
        const std::lock_guard lock(m_mutex);
        m_urls.append(url.toString());
        return url;
    }
    // Those that match `pattern`.
    QStringList matching(const QRegularExpression& pattern)
    {
        const std::lock_guard lock(m_mutex);
        return m_urls.filter(pattern);
    }

private:
    std::mutex m_mutex;
    QStringList m_urls;
};
} // namespace

// The app's windows as the application entry builds them (Main.qml with its call window, the
// window controller, CallWindows, the start-up wiring), signed in at the development PBX as its
// user Änna (extension 201), whose SIP edge the phone registers at, with baresip as the
// colleagues Ben (202) and Chloé (203): a call dialled on the keypad opens the call window with
// the colleague's name and its running time and ends from it; a call from the edge opens it
// with the caller's name and Answer/Decline;
// with the main window closed, a declined call brings the main window back instead of leaving
// the app without any window.
class CallWindowSipTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        PrivateFiles::remove(Recents::defaultFile());
        // The restart shows Recents, as it was left.
        Settings().setValue(QStringLiteral("section"), QStringLiteral("recents"));
        m_edge = std::make_unique<SipEdge>(QList<SipEdge::User>{
            {"201", "ours-secret"}, {"202", "colleague-secret"}, {"203", "second-secret"}});
        QVERIFY2(m_edge->start(), qPrintable(m_edge->error()));
        m_far = std::make_unique<FarEnd>(
            QList<FarEnd::Account>{{"202", "colleague-secret"}, {"203", "second-secret", false}},
            m_edge->port(SipEdge::Transport::Udp));
        QVERIFY2(m_far->start(), qPrintable(m_far->error()));

        // The dashboard hands this computer the SIP account of 201 at the edge; a sign-in kept
        // from before is restored, as at a real start.
        QVERIFY(m_pbx.start(QStringLiteral("/dash")));
        QJsonObject sip = m_pbx.company().data().value(QStringLiteral("sip")).toObject();
        sip.insert(QStringLiteral("username"), QStringLiteral("201"));
        sip.insert(QStringLiteral("password"), QStringLiteral("ours-secret"));
        // The edge knows its users under its own address.
        sip.insert(QStringLiteral("realm"), m_edge->host());
        sip.insert(QStringLiteral("edge"),
                   QJsonArray{QJsonObject{{"host", m_edge->host()},
                                          {"port", m_edge->port(SipEdge::Transport::Tcp)},
                                          {"transport", "tcp"}}});
        m_pbx.company().data().insert(QStringLiteral("sip"), sip);
        Settings().setValue(QStringLiteral("kq.server"), m_pbx.serverUrl().toString());
        QVERIFY(Keychain::set(API::keychainService, m_pbx.serverUrl().toString(),
                              m_pbx.oauth().grantRefreshToken()));

        // The app as it starts, with a silent ringer, an address book in memory and no browser;
        // its start-up restores the kept sign-in once the main window has drawn.
        AppStartup::Options options;
        options.arguments = {QStringLiteral("palvox-kq")};
        m_contacts = std::make_shared<fakes::MemoryContactStore>();
        options.contactStore = m_contacts;
        options.ringer = [] { return std::make_unique<Ringer>([] {}); };
        options.openUrl = [](const QUrl&) {};
        const QString app = qEnvironmentVariable("KQ_SOURCE_DIR") + QStringLiteral("/src/app/");
        options.mainWindow = QUrl::fromLocalFile(app + QStringLiteral("Main.qml"));
        options.trayPanel = QUrl::fromLocalFile(app + QStringLiteral("TrayPanelWindow.qml"));
        // A dark desktop: the window's background is the theme's from its first frame on.
        qputenv("KQ_COLOR_SCHEME", "dark");
        m_environment = environment();
        m_app = std::make_unique<AppStartup>(options);
        QCOMPARE(m_app->start(), AppStartup::Outcome::Started);
        m_phone = &m_app->phone();
        m_engine = &m_app->engine();
        m_engine->addUrlInterceptor(&m_lookUps);
        m_windows = &m_app->windows();
        // The first frame shows the background alone (the session is still loading): what the
        // main window holds is made once that frame is drawn, not before it.
        auto* main = qobject_cast<QQuickWindow*>(m_engine->rootObjects().constFirst());
        QVERIFY(main);
        auto* content = main->findChild<QQuickItem*>(QStringLiteral("mainContent"));
        QVERIFY(content);
        QVERIFY(!content->property("item").value<QObject*>());
        const QColor background = Theme::colour(Theme::Colour::Background, true);
        QCOMPARE(main->color(), background);
        QTRY_VERIFY(content->property("item").value<QObject*>());
        QCOMPARE(main->color(), background);

        QTRY_VERIFY_WITH_TIMEOUT(
            m_phone->registration().kind == PhoneRegistration::Kind::Registered, kSipTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->session().directory().hasDirectory(), kSipTimeout);
    }

    // Signed in and registered with no call yet, the call audio and voicemail playback are
    // still modules on disk: neither they nor the sound libraries they bring are mapped. With the
    // set-up done no network backend was wanted either. The secrets were read through the
    // keychain helper: libsecret and GIO are not mapped either.
    void startLeavesTheSoundLibrariesUnloaded() { startLibrariesUnmapped(); }
    static void startLibrariesUnmapped()
    {
        for (const char* library : {"libkq_audio", "libkq_playback", "libpulse", "libcanberra",
                                    "libwebrtc_audio_processing", "libQt6Multimedia", "libqglib",
                                    "libqnetworkmanager", "libsecret", "libgio"})
            QVERIFY2(!fakes::isMapped(library), library);
    }

    // Restarted into Recents, the signed-in window uses no Qt Quick Controls: none of their
    // libraries, style or the app's modules for them are mapped, nor once every section has been
    // shown and the settings window opened and closed. What imports QtQuick.Controls itself (a
    // menu, a dialog, Qt's file dialog) then takes the Basic style, not the desktop's default.
    void recentsLoadsNoQtQuickControls()
    {
        QQuickWindow* main = window(WindowActions::Window::Main);
        QVERIFY(main);
        QTRY_VERIFY(find(main->contentItem(), QStringLiteral("signedInLayout")));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->session().history().hasLoaded(), kSipTimeout);
        QQuickItem* heading = nullptr;
        QTRY_VERIFY((heading = find(main->contentItem(), QStringLiteral("heading"))) &&
                    heading->property("text").toString() == QStringLiteral("Recents"));
        // Past the signed-in frame, and past what the loader thread was given to read ahead
        // while the session loaded (MainContent.qml): the signed-in layout and the section's
        // screen, read once more here, are ready once the first reading and all it imports are.
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QVERIFY(QQuickTest::qWaitForPolish(main));
        QQuickItem* view = withProperty(main->contentItem(), "signedInLayoutUrl");
        QVERIFY(view);
        const QString app = qEnvironmentVariable("KQ_SOURCE_DIR") + QStringLiteral("/src/app/");
        for (const QUrl& url :
             {view->property("signedInLayoutUrl").toUrl(),
              QUrl::fromLocalFile(app + QStringLiteral("pages/RecentsPage.qml"))}) {
            QQmlComponent readAgain(m_engine, url, QQmlComponent::Asynchronous);
            QTRY_VERIFY_WITH_TIMEOUT(!readAgain.isLoading(), kSipTimeout);
            QVERIFY2(readAgain.isReady(), qPrintable(readAgain.errorString()));
        }
        // Neither loaded nor asked for by an import since the start.
        const auto controlsUnmapped = [this] {
            for (const char* library : {"libQt6QuickTemplates2", "libQt6QuickControls2",
                                        "qtquickcontrols2", "qtquicktemplates2"})
                QVERIFY2(!fakes::isMapped(library), library);
            const QStringList imported = m_lookUps.matching(
                QRegularExpression(QStringLiteral("/QtQuick[.0-9]*/(Controls|Templates)")));
            QVERIFY2(imported.isEmpty(), qPrintable(imported.join(QLatin1Char(' '))));
        };
        controlsUnmapped();
        click(main, QStringLiteral("section-keypad"));
        QTRY_VERIFY(find(main->contentItem(), QStringLiteral("key-2")));
        QVERIFY(QQuickTest::qWaitForPolish(main));
        controlsUnmapped();
        if (QTest::currentTestFailed())
            return;

        click(main, QStringLiteral("section-directory"));
        QTRY_VERIFY(find(main->contentItem(), QStringLiteral("searchField")));
        QVERIFY(QQuickTest::qWaitForPolish(main));
        controlsUnmapped();
        if (QTest::currentTestFailed())
            return;
        click(main, QStringLiteral("section-voicemail"));
        QTRY_COMPARE(shownText(main->contentItem(), QStringLiteral("heading")),
                     QStringLiteral("Voicemail"));
        QVERIFY(QQuickTest::qWaitForPolish(main));
        controlsUnmapped();
        if (QTest::currentTestFailed())
            return;
        // The test's user is an agent of a queue.
        click(main, QStringLiteral("section-queues"));
        QTRY_VERIFY(shows(main, QStringLiteral("cards")));
        QVERIFY(QQuickTest::qWaitForPolish(main));
        controlsUnmapped();
        if (QTest::currentTestFailed())
            return;
        // The settings window, opened at its first page and closed again.
        m_windows->open(WindowActions::Window::Settings);
        QPointer<QQuickWindow> settings = window(WindowActions::Window::Settings);
        QVERIFY(settings);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QVERIFY(QQuickTest::qWaitForPolish(settings));
        controlsUnmapped();
        settings->close();
        QTRY_VERIFY(!settings);
        controlsUnmapped();
        if (QTest::currentTestFailed())
            return;
        QQmlComponent button(m_engine);
        button.setData("import QtQuick.Controls\nButton {}", QUrl());
        const std::unique_ptr<QObject> made(button.create());
        QVERIFY2(made, qPrintable(button.errorString()));
        QVERIFY(fakes::isMapped("qtquickcontrols2basicstyleplugin"));
        QVERIFY(!fakes::isMapped("qtquickcontrols2fusionstyleplugin"));
    }

    // Once the app runs nothing changes its environment: other threads start helper programs
    // with it (the address book's, the keychain's), and a change under them made one start in
    // six fail with "Bad address".
    void environmentUnchangedWhileRunning()
    {
        QQuickWindow* main = window(WindowActions::Window::Main);
        QVERIFY(main);
        QTRY_VERIFY(main->property("contentShown").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(m_app->session().history().hasLoaded(), kSipTimeout);
        const Environment now = environment();
        QVERIFY2(now.array == m_environment.array, "the environment's array was replaced");
        QCOMPARE(now.entries.size(), m_environment.entries.size());
        QVERIFY2(now == m_environment, "an entry of the environment was replaced");
    }

    void cleanupTestCase()
    {
        m_engine->removeUrlInterceptor(&m_lookUps);
        m_phone->stop();
        m_app.reset();
        m_far.reset();
        m_edge.reset();
    }

    // The settings window is made when it is asked for and let go once closed: opening it
    // again shows a new one.
    void settingsWindowMadeWhenOpenedAndGoneWhenClosed()
    {
        QVERIFY(!window(WindowActions::Window::Settings));
        for (int opening = 0; opening < 2; ++opening) {
            m_windows->open(WindowActions::Window::Settings);
            QPointer<QQuickWindow> settings = window(WindowActions::Window::Settings);
            QVERIFY(settings);
            QTRY_VERIFY(settings->isVisible());
            settings->close();
            QTRY_VERIFY(!settings);
            QVERIFY(!window(WindowActions::Window::Settings));
        }
        QVERIFY(window(WindowActions::Window::Main)->isVisible());
    }

    // The main window is a plain one: the body font comes to the controls of its screens, to its
    // popups (the error alert, made for the first error) and to the tool tip the windows share
    // while it shows there; over an item elsewhere the tip inherits its window's again.
    void mainWindowGivesItsControlsAndPopupsTheBodyFont()
    {
        QQuickWindow* main = window(WindowActions::Window::Main);
        QVERIFY(main);
        const QString body = Theme::fontFamily();
        const auto fontOf = [](const QObject* object) {
            return object->property("font").value<QFont>();
        };
        m_app->session().setErrorText(QStringLiteral("Server refused"));
        // The controls in the item tree, and the popups the items in it hold.
        QList<QObject*> controls;
        QList<QObject*> popups;
        const auto collect = [&] {
            controls.clear();
            popups.clear();
            QList<QQuickItem*> items{main->contentItem()};
            while (!items.isEmpty()) {
                QQuickItem* at = items.takeLast();
                items.append(at->childItems());
                if (at->inherits("QQuickControl"))
                    controls.append(at);
                for (QObject* child : at->children())
                    if (child->inherits("QQuickPopup"))
                        popups.append(child);
            }
            return std::any_of(popups.cbegin(), popups.cend(), [](const QObject* popup) {
                return popup->objectName() == QLatin1String("errorAlert");
            });
        };
        QTRY_VERIFY(collect());
        QVERIFY(!controls.isEmpty());
        QObject* alert = nullptr;
        for (QObject* object : controls + popups) {
            QVERIFY2(fontOf(object).family() == body,
                     qPrintable(QStringLiteral("%1 %2 has %3")
                                    .arg(QLatin1String(object->metaObject()->className()),
                                         object->objectName(), fontOf(object).family())));
            if (object->objectName() == QLatin1String("errorAlert"))
                alert = object;
        }
        QVERIFY(alert);
        QCOMPARE(fontOf(alert).pixelSize(), Theme::font(13, QFont::Normal).pixelSize());
        m_app->session().setErrorText(QString());
        QTRY_VERIFY(!alert->property("visible").toBool());

        // The gear's tool tip, once the pointer rests over it.
        QQuickItem* gear = item(main, QStringLiteral("gearSettingsLink"));
        QVERIFY(gear);
        QVERIFY(QQuickTest::qWaitForPolish(gear->parentItem()));
        QTest::mouseMove(
            main, gear->mapToScene(QPointF(gear->width() / 2, gear->height() / 2)).toPoint());
        QQuickItem* host = nullptr;
        QTRY_VERIFY((host = find(gear, QStringLiteral("toolTipHost"))));
        QQmlExpression shared(qmlContext(host), host, QStringLiteral("ToolTip.toolTip"));
        auto* tip = shared.evaluate().value<QObject*>();
        QVERIFY2(tip, qPrintable(shared.error().toString()));
        QTRY_VERIFY(tip->property("visible").toBool());
        QCOMPARE(tip->property("text").toString(), QStringLiteral("Settings"));
        QCOMPARE(fontOf(tip).family(), body);
        QCOMPARE(fontOf(tip).pixelSize(), Theme::font(13, QFont::Normal).pixelSize());
        // The app's default font is the body font too: another one shows where the tip's comes
        // from over an item elsewhere.
        const QFont appFont = QGuiApplication::font();
        QGuiApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
        tip->setProperty("parent", QVariant::fromValue(main->contentItem()));
        const QString elsewhere = fontOf(tip).family();
        QGuiApplication::setFont(appFont);
        QVERIFY2(elsewhere != body, qPrintable(elsewhere));
        QVERIFY(QMetaObject::invokeMethod(tip, "close"));
        QTest::mouseMove(main, QPoint(1, main->height() - 1));
    }

    // An error shows where the user acted: over the settings while the user works there (a
    // picture that cannot be used, a refused save), over the main window once that is the
    // active one again, and there too once the settings close with the error unread.
    void errorShowsOverTheWindowInFront()
    {
        Session& session = m_app->session();
        QQuickWindow* main = window(WindowActions::Window::Main);
        QVERIFY(main);
        m_windows->open(WindowActions::Window::Settings);
        QPointer<QQuickWindow> settings = window(WindowActions::Window::Settings);
        QVERIFY(settings);
        QTRY_VERIFY(settings->isActive());
        const auto alertShown = [](QQuickWindow* in) {
            QQuickItem* message = find(in->contentItem(), QStringLiteral("alertMessage"));
            return message && message->isVisible() ? message->property("text").toString()
                                                   : QString();
        };

        session.setErrorText(QStringLiteral("This picture could not be opened."));
        QTRY_COMPARE(alertShown(settings), QStringLiteral("This picture could not be opened."));
        QCOMPARE(alertShown(main), QString());
        // Its OK, which has the focus, clears it.
        QTRY_VERIFY(find(settings->contentItem(), QStringLiteral("alertOk"))->hasActiveFocus());
        QTest::keyClick(settings, Qt::Key_Return);
        QTRY_COMPARE(session.errorText(), QString());
        QTRY_COMPARE(alertShown(settings), QString());

        main->requestActivate();
        QTRY_VERIFY(main->isActive());
        session.setErrorText(QStringLiteral("Server refused"));
        QTRY_COMPARE(alertShown(main), QStringLiteral("Server refused"));
        QCOMPARE(alertShown(settings), QString());
        settings->requestActivate();
        QTRY_COMPARE(alertShown(settings), QStringLiteral("Server refused"));
        QCOMPARE(alertShown(main), QString());
        settings->close();
        QTRY_VERIFY(!settings);
        QTRY_COMPARE(alertShown(main), QStringLiteral("Server refused"));
        session.setErrorText(QString());
        QTRY_COMPARE(alertShown(main), QString());
    }

    // The call window is made when a call first asks for it, not before, and in the background:
    // open() returns before it is there, and it is found only once made (sized to its content).
    // A call that ended before then leaves it made but hidden; the next call shows it at once.
    void callWindowMadeInTheBackground()
    {
        using Window = WindowActions::Window;
        QVERIFY(!window(Window::Call));
        m_windows->open(Window::Call);
        QVERIFY(!window(Window::Call));
        m_windows->dismiss(Window::Call);
        QTRY_VERIFY(window(Window::Call));
        QVERIFY(window(Window::Call)->width() > 0);
        QVERIFY(!window(Window::Call)->isVisible());
        m_windows->open(Window::Call);
        QVERIFY(window(Window::Call)->isVisible());
        m_windows->dismiss(Window::Call);
        QVERIFY(!window(Window::Call)->isVisible());
    }

    // Each time it opens the call window is in the top trailing corner of the screen's
    // available area, placed before it shows: also where it was left elsewhere (by the desktop
    // or by a drag) when it last closed.
    void callWindowOpensInItsCorner()
    {
        using Window = WindowActions::Window;
        m_windows->open(Window::Call);
        QTRY_VERIFY(window(Window::Call) && window(Window::Call)->isVisible());
        QQuickWindow* call = window(Window::Call);
        const QRect area = call->screen()->availableGeometry();
        const auto corner = [&] {
            return QPoint(area.x() + area.width() - call->width() - 16, area.y() + 16);
        };
        QCOMPARE(call->position(), corner());
        for (const QPoint left : {QPoint(0, 0), area.center()}) {
            call->setPosition(left);
            m_windows->dismiss(Window::Call);
            QVERIFY(!call->isVisible());
            m_windows->open(Window::Call);
            QVERIFY(call->isVisible());
            QCOMPARE(call->position(), corner());
        }
        m_windows->dismiss(Window::Call);
    }

    void dialledCallOpensTheWindowAndEndsFromIt()
    {
        QQuickWindow* main = window(WindowActions::Window::Main);
        QVERIFY(main);
        QVERIFY(main->isVisible());
        click(main, QStringLiteral("section-keypad"));
        QTRY_VERIFY(find(main->contentItem(), QStringLiteral("key-2")));

        for (const char* digit : {"2", "0", "2"}) {
            click(main, QStringLiteral("key-") + QLatin1String(digit));
            if (QTest::currentTestFailed())
                return;
        }
        click(main, QStringLiteral("callButton"));

        QTRY_VERIFY_WITH_TIMEOUT(window(WindowActions::Window::Call) &&
                                     window(WindowActions::Window::Call)->isVisible(),
                                 kSipTimeout);
        QQuickWindow* call = window(WindowActions::Window::Call);
        QVERIFY(call->flags() & Qt::FramelessWindowHint);
        QTRY_VERIFY_WITH_TIMEOUT(m_phone->activeCall() && m_phone->activeCall()->status ==
                                                              PhoneActiveCall::Status::Connected,
                                 kSipTimeout);
        QCOMPARE(m_phone->activeCall()->remote, QStringLiteral("202"));
        // The call brought its audio.
        QVERIFY(fakes::isMapped("libkq_audio"));
        QVERIFY(fakes::isMapped("libpulse"));
        // The directory's name for the extension, under the picture.
        QCOMPARE(shownText(call->contentItem(), QStringLiteral("name")),
                 QStringLiteral("Ben Okafor"));
        // The time since the answer counts up in the window.
        QQuickItem* status = item(call, QStringLiteral("statusLine"));
        QVERIFY(status);
        // A loaded machine may stall this process for seconds: any later time still counts up.
        const QRegularExpression counted(
            QStringLiteral("^(0:0[1-9]|0:[1-5][0-9]|[1-9][0-9]*:[0-5][0-9])$"));
        QTRY_VERIFY_WITH_TIMEOUT(counted.match(status->property("text").toString()).hasMatch(),
                                 5000);
        QCOMPARE(call->width(), 380);
        // The mini bar floats above other windows; the full controls do not.
        QVERIFY(!(call->flags() & Qt::WindowStaysOnTopHint));
        click(call, QStringLiteral("miniBarToggle"));
        QTRY_VERIFY(call->flags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(call->width(), 380);
        click(call, QStringLiteral("fullControlsToggle"));
        QTRY_VERIFY(!(call->flags() & Qt::WindowStaysOnTopHint));
        QVERIFY(call->flags() & Qt::FramelessWindowHint);

        click(call, QStringLiteral("end"));
        QTRY_VERIFY_WITH_TIMEOUT(!call->isVisible(), kSipTimeout);
        QVERIFY(!m_phone->activeCall());
        QVERIFY(main->isVisible());
        // Started, signed in and through a call, the app has not loaded Qt Widgets.
        QVERIFY(!fakes::isMapped("libQt6Widgets"));
    }

    // Ctrl+Q quits from the main window, not only from the tray panel.
    void ctrlQQuitsFromTheMainWindow()
    {
        auto* main = qobject_cast<QQuickWindow*>(m_engine->rootObjects().constFirst());
        QVERIFY(main);
        // The engine would quit this test's application.
        QObject::disconnect(m_engine, &QQmlEngine::quit, QCoreApplication::instance(), nullptr);
        QSignalSpy quit(m_engine, &QQmlEngine::quit);
        main->show();
        main->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(main));
        QTest::keyClick(main, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(quit.count(), 1);
    }

    void incomingCallOpensTheWindowWithAnswerAndDecline()
    {
        QQuickWindow* main = window(WindowActions::Window::Main);
        // The user closed the main window; the tray keeps nothing running.
        QVERIFY(!m_app->tray().isShown());
        main->close();
        QTRY_VERIFY(!main->isVisible());

        m_far->command("uafind", "sip:203@127.0.0.1");
        m_far->command("dial", "sip:201@127.0.0.1");
        QTRY_VERIFY_WITH_TIMEOUT(window(WindowActions::Window::Call) &&
                                     window(WindowActions::Window::Call)->isVisible(),
                                 kSipTimeout);
        QQuickWindow* call = window(WindowActions::Window::Call);
        QCOMPARE(m_phone->activeCall()->status, PhoneActiveCall::Status::Incoming);
        QCOMPARE(shownText(call->contentItem(), QStringLiteral("name")),
                 QString::fromUtf8("Chloé Dubois"));
        QVERIFY(shows(call, QStringLiteral("answer")));
        QVERIFY(shows(call, QStringLiteral("decline")));
        QVERIFY(!shows(call, QStringLiteral("mute")));

        click(call, QStringLiteral("decline"));
        QTRY_VERIFY_WITH_TIMEOUT(!call->isVisible(), kSipTimeout);
        QVERIFY(!m_phone->activeCall());
        // Not left without any window: the main window is back.
        QTRY_VERIFY(main->isVisible());
    }

    // The directory's "Allow contacts in Settings" opens the settings at the address book's
    // switch, which has the focus.
    void contactsSettingsOpenAtTheAddressBook()
    {
        m_app->phoneContacts().openPrivacySettings();
        QQuickWindow* settings = window(WindowActions::Window::Settings);
        QVERIFY(settings);
        QTRY_VERIFY(settings->isVisible());
        QCOMPARE(settings->property("section").toString(), QStringLiteral("contacts"));
        QTRY_VERIFY(find(settings->contentItem(), QStringLiteral("addressBook")));
        QTRY_VERIFY(find(settings->contentItem(), QStringLiteral("addressBook"))->hasActiveFocus());
        settings->close();
        QTRY_VERIFY(!window(WindowActions::Window::Settings));
        // Opened another way, it starts at the top.
        m_windows->open(WindowActions::Window::Settings);
        QPointer<QQuickWindow> again = window(WindowActions::Window::Settings);
        QVERIFY(again);
        QTRY_VERIFY(again->isVisible());
        QCOMPARE(again->property("section").toString(), QString());
        again->close();
        QTRY_VERIFY(!again);
    }

    // The address book is read again when its service takes its name on the bus (started
    // late, or back after a crash).
    void addressBookReadAgainWhenItsServiceReturns()
    {
        PhoneContacts& contacts = m_app->phoneContacts();
        QVERIFY(contacts.enabled());
        contacts.requestRead();
        QTRY_VERIFY(contacts.authorized() && !contacts.reading());
        const auto listed = [&contacts] {
            return std::any_of(
                contacts.people().cbegin(), contacts.people().cend(),
                [](const auto& p) { return p.name == QStringLiteral("Ada Lovelace"); });
        };
        m_contacts->addContact(QStringLiteral("Ada Lovelace"), {QStringLiteral("5550102030")});
        QVERIFY(!listed());
        QDBusConnection service = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                                QStringLiteral("addressbook"));
        QVERIFY(service.registerService(AddressBookWatch::serviceNames.last()));
        QTRY_VERIFY(listed());
        QDBusConnection::disconnectFromBus(QStringLiteral("addressbook"));
    }

    // A second launch hands over to this app, whose main window comes back, with a sign-in
    // redirect (that no sign-in waits for) or without.
    void secondLaunchRaisesTheMainWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("plain") << QStringList();
        QTest::newRow("redirect") << QStringList{
            QStringLiteral("kqmobile://oauth/callback?code=c&state=s")};
    }
    void secondLaunchRaisesTheMainWindow()
    {
        QFETCH(QStringList, arguments);
        QQuickWindow* main = window(WindowActions::Window::Main);
        main->close();
        QTRY_VERIFY(!main->isVisible());
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(qEnvironmentVariable("KQ_APP"), arguments);
        // This process answers the second launch from its event loop.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY(main->isVisible());
        QCOMPARE(m_app->session().state(), Session::State::SignedIn);
    }

private:
    QQuickWindow* window(WindowActions::Window which) const { return m_windows->find(which); }

    // The visible item of that name in the window's item tree (screens come from loaders).
    static QQuickItem* item(QQuickWindow* window, const QString& name)
    {
        QQuickItem* found = find(window->contentItem(), name);
        if (!found)
            qWarning("no item %s", qPrintable(name));
        return found;
    }
    static QQuickItem* find(QQuickItem* root, const QString& name)
    {
        for (QQuickItem* child : root->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem* found = find(child, name))
                return found;
        }
        return nullptr;
    }
    // The first item below `root` that has the property `name`.
    static QQuickItem* withProperty(QQuickItem* root, const char* name)
    {
        for (QQuickItem* child : root->childItems()) {
            if (child->property(name).isValid())
                return child;
            if (QQuickItem* found = withProperty(child, name))
                return found;
        }
        return nullptr;
    }
    // The text of the visible item of that name (the window holds hidden ones, the held call's).
    static QString shownText(QQuickItem* root, const QString& name)
    {
        for (QQuickItem* child : root->childItems()) {
            if (!child->isVisible())
                continue;
            if (child->objectName() == name)
                return child->property("text").toString();
            if (const QString text = shownText(child, name); !text.isNull())
                return text;
        }
        return QString();
    }
    static bool shows(QQuickWindow* window, const QString& name)
    {
        QQuickItem* found = item(window, name);
        return found && found->isVisible();
    }

    // A click in the middle of the named item, once the window has laid it out.
    static void click(QQuickWindow* window, const QString& name)
    {
        QQuickItem* target = item(window, name);
        QVERIFY(target);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(target->isVisible() && target->isEnabled() && target->width() > 0);
        QVERIFY(QQuickTest::qWaitForPolish(target->parentItem()));
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

    std::unique_ptr<SipEdge> m_edge;
    std::unique_ptr<FarEnd> m_far;
    devpbx::DevPbx m_pbx;
    std::shared_ptr<fakes::MemoryContactStore> m_contacts;
    std::unique_ptr<AppStartup> m_app;
    // As it was just before the app started.
    Environment m_environment;
    Phone* m_phone = nullptr;
    QQmlApplicationEngine* m_engine = nullptr;
    LookUps m_lookUps;
    WindowController* m_windows = nullptr;
};

int main(int argc, char* argv[])
{
    // As the app's main() does, before the application object and its threads.
    AppStartup::prepareEnvironment();
    QGuiApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    CallWindowSipTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "CallWindowSipTest.moc"
