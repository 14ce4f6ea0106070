/*
 * Sets up a Qt Quick test run for the account views against a development dashboard. Once the
 * application exists, settings go to a temporary file and secrets to an in-memory keychain. The
 * dashboard starts and is stored as the chosen server, and a Phone, Session, contacts and call
 * windows are built on fakes and installed as the views' services. A PbxProbe, exposed to QML as a
 * context property, gives the tests the dashboard's address and recorded requests and decides
 * whether sign-in pages are followed.
 */
#include "data/Account.h"
#include "data/Settings.h"
#include "devpbx/DevPbx.h"
#include "fakes/FakeCore.h"
#include "fakes/MemoryContactStore.h"
#include "fakes/MemoryKeychain.h"
#include "fakes/SimulatedAudioEngine.h"
#include "live/Live.h"
#include "platform/Keychain.h"
#include "session/ServerChoice.h"
#include "session/Session.h"
#include "telephony/CallAudio.h"
#include "telephony/CallWindows.h"
#include "telephony/Phone.h"
#include "telephony/PhoneContacts.h"
#include "telephony/Ringer.h"
#include "ui/ThemedServices.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

// Links in statically built QML module plugins so the engine can import those modules.
Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_BrowsePlugin)

using namespace kq;

namespace {

// What the QML tests see of the development dashboard and the browser.
class PbxProbe : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString serverUrl READ serverUrl CONSTANT)
    // When set, an opened sign-in page is followed like a browser would, and its redirect
    // handed to the session; else it is only counted.
    Q_PROPERTY(bool browserFollows MEMBER browserFollows)
    Q_PROPERTY(int openedCount READ openedCount)

public:
    // PbxSetup sets the dashboard and session pointers after construction, and clears session
    // before destroying it so a late redirect reply finds no session.
    devpbx::DevPbx* pbx = nullptr;
    Session* session = nullptr;
    bool browserFollows = false;
    int opened = 0;

    QString serverUrl() const { return pbx->serverUrl().toString(); }
    int openedCount() const { return opened; }
    Q_INVOKABLE int callLogRequests() const
    {
        return int(pbx->requests("GET", QStringLiteral("api/calls")).size());
    }

    // With browserFollows set, the page is fetched with redirects left unfollowed, so the reply
    // ends at the redirect and its Location header is handed to the session.
    void open(const QUrl& url)
    {
        ++opened;
        if (!browserFollows)
            return;
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = browser.get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            // deleteLater rather than delete, because the handler still reads the reply's header
            // below.
            reply->deleteLater();
            const QString location = QString::fromUtf8(reply->rawHeader("Location"));
            if (session) [[maybe_unused]]
                auto task = session->handleRedirect(location);
        });
    }

private:
    QNetworkAccessManager browser;
};

// The app's objects on the development dashboard: a Phone on the fake core, a Session on the
// dashboard with the secrets in memory, the address books empty.
class PbxSetup : public QObject {
    Q_OBJECT

public slots:
    // Qt Quick Test calls this once the application object exists, before any QML engine.
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("palvox.net"));
        QCoreApplication::setApplicationName(QStringLiteral("palvox-kq-ui-tests"));
        // Made here, not with the setup object: that exists before the application does.
        dir = std::make_unique<QTemporaryDir>();
        // Set before any Settings object is used, so the server choice below and Account::load
        // read and write the temporary file.
        Settings::setFilePath(dir->filePath(QStringLiteral("kq.ini")));
        keychain = MemoryKeychain::install();
        pbx = std::make_unique<devpbx::DevPbx>();
        if (!pbx->start(QStringLiteral("/dash")))
            qFatal("the development dashboard did not start");
        // Stores the dashboard's URL as the server, so the Session built below talks to it.
        Settings().setValue(ServerChoice::serverKey, pbx->serverUrl().toString());
        core = std::make_unique<fakes::FakeCore>();
        sound = std::make_unique<fakes::SimulatedAudio>();
        phone = std::make_unique<Phone>(core->factory(), Account::load(),
                                        std::make_unique<CallAudio>(sound->factory(), 0.01));
        contacts = std::make_unique<PhoneContacts>(std::make_shared<fakes::MemoryContactStore>());
        // The Ringer gets an empty callback, so ringing does nothing.
        windows = std::make_unique<CallWindows>(*phone, std::make_unique<Ringer>([] {}));
        probe = std::make_unique<PbxProbe>();
        // The session's callback for opening sign-in pages goes to the probe, which exists by now.
        session = std::make_unique<Session>(*phone, [this](const QUrl& url) { probe->open(url); });
        probe->pbx = pbx.get();
        probe->session = session.get();
        services = std::make_unique<fakes::ThemedServices>();
        services->install({.phone = phone.get(),
                           .phoneContacts = contacts.get(),
                           .callWindows = windows.get(),
                           .live = &session->live(),
                           .session = session.get()});
    }

    // Adds the resource path where the app's QML modules live.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // For the tests only: the app's views read no context property.
        engine->rootContext()->setContextProperty(QStringLiteral("pbxProbe"), probe.get());
    }

    // Objects go before those they were built over. The probe's session pointer is cleared first,
    // and the keychain backend is unset only after everything that could use it is gone.
    void cleanupTestCase()
    {
        services.reset();
        probe->session = nullptr;
        session.reset();
        windows.reset();
        contacts.reset();
        phone.reset();
        sound.reset();
        core.reset();
        pbx.reset();
        Keychain::setBackend(nullptr);
    }

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<MemoryKeychain> keychain;
    std::unique_ptr<devpbx::DevPbx> pbx;
    std::unique_ptr<fakes::FakeCore> core;
    std::unique_ptr<fakes::SimulatedAudio> sound;
    std::unique_ptr<Phone> phone;
    std::unique_ptr<PhoneContacts> contacts;
    std::unique_ptr<CallWindows> windows;
    std::unique_ptr<Session> session;
    std::unique_ptr<PbxProbe> probe;
    std::unique_ptr<fakes::ThemedServices> services;
};

} // namespace

// Runs the QML tests named "account", calling PbxSetup's slots at setup and teardown.
QUICK_TEST_MAIN_WITH_SETUP(account, PbxSetup)
#include "PbxSetup.moc"
