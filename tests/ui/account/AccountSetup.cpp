#include "ColleagueExport.h"
#include "data/API.h"
#include "data/Settings.h"
#include "devpbx/DevPbx.h"
#include "fakes/MemoryContactStore.h"
#include "fakes/MemoryKeychain.h"
#include "live/Live.h"
#include "session/DeviceRegistration.h"
#include "session/ServerChoice.h"
#include "session/Session.h"
#include "session/SessionColleagues.h"
#include "telephony/CallWindows.h"
#include "telephony/ColleagueContacts.h"
#include "telephony/PhoneContacts.h"
#include "telephony/PhoneRig.h"
#include "telephony/Ringer.h"
#include "ui/ThemedServices.h"

#include <QAccessible>
#include <QDir>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <chrono>
#include <memory>

Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AccountPlugin)

using namespace kq;

namespace {

// What the account screens' tests do to the world behind the app's objects: sign in and out
// at the in-process development dashboard, script its answers, read what it was asked, fail
// the SIP registration and the address book.
class AccountRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString picturesDir READ picturesDir CONSTANT)

public:
    std::shared_ptr<MemoryKeychain> keychain = MemoryKeychain::install();
    devpbx::DevPbx pbx;
    std::unique_ptr<fakes::PhoneRig> phone;
    std::shared_ptr<fakes::MemoryContactStore> store =
        std::make_shared<fakes::MemoryContactStore>();
    std::unique_ptr<PhoneContacts> contacts;
    std::unique_ptr<ColleagueContacts> colleagues;
    std::unique_ptr<ui::ColleagueExport> colleagueExport;
    std::unique_ptr<CallWindows> windows;
    std::unique_ptr<Session> session;
    std::unique_ptr<SessionColleagues> sessionColleagues;
    fakes::ThemedServices services;

    bool start()
    {
        if (!pbx.start(QStringLiteral("/dash")))
            return false;
        Settings().setValue(ServerChoice::serverKey, pbx.serverUrl().toString());
        phone = std::make_unique<fakes::PhoneRig>();
        contacts = std::make_unique<PhoneContacts>(store);
        colleagues = std::make_unique<ColleagueContacts>(store);
        colleagueExport = std::make_unique<ui::ColleagueExport>(*colleagues);
        windows = std::make_unique<CallWindows>(*phone->phone, std::make_unique<Ringer>([] {}));
        session = std::make_unique<Session>(*phone->phone, [](const QUrl&) {});
        sessionColleagues = std::make_unique<SessionColleagues>(*session);
        colleagueExport->setDirectory(sessionColleagues.get());
        services.install({.phone = phone->phone.get(),
                          .phoneContacts = contacts.get(),
                          .colleagueContacts = colleagueExport.get(),
                          .callWindows = windows.get(),
                          .live = &session->live(),
                          .session = session.get()});
        return true;
    }

    void stop()
    {
        services.install({});
        colleagueExport->setDirectory(nullptr);
        sessionColleagues.reset();
        session.reset();
        windows.reset();
        colleagueExport.reset();
        colleagues.reset();
        contacts.reset();
        phone.reset();
        Keychain::setBackend(nullptr);
    }

    // A folder per palette: the pictures' names do not say which.
    QString picturesDir() const
    {
        const QString pictures = qEnvironmentVariable("KQ_PICTURES_DIR");
        if (pictures.isEmpty())
            return {};
        const QString dir =
            pictures + u'/' + qEnvironmentVariable("KQ_COLOR_SCHEME", QStringLiteral("light"));
        QDir().mkpath(dir);
        return dir;
    }

    // Signed in with a stored refresh token, set up, the live feed connected.
    Q_INVOKABLE bool signIn()
    {
        pbx.clearFaults();
        if (session->state() == Session::State::SignedIn)
            return true;
        keychain->set(API::keychainService, session->api()->keychainAccount(),
                      pbx.oauth().grantRefreshToken());
        QSignalSpy setUp(session.get(), &Session::setUpFinished);
        [[maybe_unused]] auto restored = session->restore();
        return setUp.wait(20000) &&
               QTest::qWaitFor([this] { return session->live().connected(); }, 20000);
    }
    // Everything of the user gone, as after a sign-out, without asking the server.
    Q_INVOKABLE void signedOut()
    {
        session->reset();
        pbx.clearFaults();
    }
    Q_INVOKABLE void refuse(const QString& method, const QString& route, int status)
    {
        pbx.setFault(method.toUtf8(), route, devpbx::Fault::status(status, "refused"));
    }
    Q_INVOKABLE void slow(const QString& method, const QString& route, int ms, int status)
    {
        devpbx::Fault fault = status == 0 ? devpbx::Fault::delayed(std::chrono::milliseconds(ms))
                                          : devpbx::Fault::status(status, "refused");
        fault.delay = std::chrono::milliseconds(ms);
        pbx.setFault(method.toUtf8(), route, fault);
    }
    Q_INVOKABLE void forgetRequests() { pbx.clearRequests(); }
    // "METHOD route" of every request since the last forgetRequests(), oldest first.
    Q_INVOKABLE QStringList requests() const
    {
        QStringList seen;
        for (const devpbx::HttpRequest& request : pbx.requests())
            seen << QString::fromUtf8(request.method + ' ' + request.route);
        return seen;
    }
    // This computer's device id at the dashboard, as the session stored it.
    Q_INVOKABLE QString deviceId() const
    {
        return Settings().string(DeviceRegistration::deviceIdKey);
    }
    // The SIP core reports the registration failed for that reason.
    Q_INVOKABLE void failRegistration(const QString& reason)
    {
        if (phone->core.clientCount() == 0)
            phone->phone->start();
        phone->core.sendRegistration(*phone->core.client(),
                                     core::RegistrationState::failed(reason));
        phone->settle();
    }
    Q_INVOKABLE void register_()
    {
        if (phone->core.clientCount() == 0)
            phone->phone->start();
        phone->core.sendRegistration(*phone->core.client(), core::RegistrationState::registered());
        phone->settle();
    }
    Q_INVOKABLE void setAddressBookAvailable(bool available) { store->setAvailable(available); }
    Q_INVOKABLE void addContact(const QString& name, const QString& number)
    {
        store->addContact(name, {number});
    }
    // The user's rules and switch as the dashboard holds them.
    Q_INVOKABLE QString serverForwarding()
    {
        return QString::fromUtf8(
            QJsonDocument(pbx.company().me()[QStringLiteral("forwarding")].toObject())
                .toJson(QJsonDocument::Compact));
    }
    Q_INVOKABLE bool serverDoNotDisturb()
    {
        return pbx.company().me()[QStringLiteral("dnd")].toBool();
    }
    // Accessibility on, as under a screen reader: items made from now on join the tree.
    Q_INVOKABLE void activateAccessibility() { QAccessible::setActive(true); }
    // What a screen reader can read of the item: the name and the description of each node of
    // its window's accessibility tree that is the item or lies in it and is not invisible.
    Q_INVOKABLE QStringList readableTexts(QQuickItem* item) const
    {
        QStringList texts;
        const auto walk = [&](const auto& self, QAccessibleInterface* node) -> void {
            if (!node || node->state().invisible)
                return;
            auto* at = qobject_cast<QQuickItem*>(node->object());
            if (at && (at == item || item->isAncestorOf(at))) {
                for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description})
                    if (const QString text = node->text(kind); !text.isEmpty())
                        texts.append(text);
            }
            for (int i = 0; i < node->childCount(); ++i)
                self(self, node->child(i));
        };
        if (item && item->window())
            walk(walk, QAccessible::queryAccessibleInterface(item->window()));
        return texts;
    }
    // The controls a screen reader finds under the item, shown or not: the role of each and
    // its name ("PushButton: Save").
    Q_INVOKABLE QStringList accessibleControls(QQuickItem* item) const
    {
        static const QList<QAccessible::Role> controls{
            QAccessible::Button,   QAccessible::CheckBox,     QAccessible::RadioButton,
            QAccessible::ComboBox, QAccessible::ScrollBar,    QAccessible::Slider,
            QAccessible::SpinBox,  QAccessible::EditableText, QAccessible::ButtonMenu,
            QAccessible::MenuItem, QAccessible::List,         QAccessible::ListItem,
            QAccessible::PageTab,  QAccessible::Link,         QAccessible::ProgressBar};
        const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
        QStringList found;
        const auto walk = [&](const auto& self, QAccessibleInterface* node) -> void {
            if (!node)
                return;
            auto* at = qobject_cast<QQuickItem*>(node->object());
            if (at && (at == item || item->isAncestorOf(at)) && controls.contains(node->role()))
                found.append(QString::fromLatin1(roles.valueToKey(node->role())) +
                             QStringLiteral(": ") + node->text(QAccessible::Name));
            for (int i = 0; i < node->childCount(); ++i)
                self(self, node->child(i));
        };
        if (item && item->window())
            walk(walk, QAccessible::queryAccessibleInterface(item->window()));
        return found;
    }
    // The unanswered rule's ring time as if the server had given it.
    Q_INVOKABLE void setStoredRingTime(int seconds)
    {
        session->editMe([&](Me& user) {
            if (user.forwarding && user.forwarding->noAnswer)
                user.forwarding->noAnswer->afterS = seconds;
        });
    }
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("palvox.net"));
        QCoreApplication::setApplicationName(QStringLiteral("palvox-kq-account-tests"));
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        rig = std::make_unique<AccountRig>();
        if (!rig->start())
            qFatal("the development dashboard did not start");
        if (!rig->picturesDir().isEmpty())
            QDir().mkpath(rig->picturesDir());
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("AccountTest", 1, 0, "AccountRig", rig.get());
    }
    void cleanupTestCase() { rig->stop(); }

private:
    std::unique_ptr<AccountRig> rig;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(account, Setup)
#include "AccountSetup.moc"
