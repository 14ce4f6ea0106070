#include "ColleagueExport.h"
#include "Services.h"
#include "fakes/MemoryContactStore.h"
#include "live/Live.h"
#include "session/Session.h"
#include "telephony/CallWindows.h"
#include "telephony/ColleagueContacts.h"
#include "telephony/PhoneContacts.h"
#include "telephony/PhoneRig.h"
#include "telephony/Ringer.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <memory>
#include <stdexcept>

Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)

using namespace kq;

// The objects an application entry would build, on fakes, handed to Palvox.Services the way the
// app hands its own. Each carries an object name the QML side checks it resolves to.
class ServicesSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        rig = std::make_unique<fakes::PhoneRig>();
        rig->phone->setObjectName(QStringLiteral("app-phone"));
        auto store = std::make_shared<fakes::MemoryContactStore>();
        contacts = std::make_unique<PhoneContacts>(store);
        contacts->setObjectName(QStringLiteral("app-contacts"));
        colleagues = std::make_unique<ColleagueContacts>(store);
        colleagueExport = std::make_unique<ui::ColleagueExport>(*colleagues);
        colleagueExport->setObjectName(QStringLiteral("app-colleagues"));
        windows = std::make_unique<CallWindows>(*rig->phone, std::make_unique<Ringer>([] {}));
        windows->setObjectName(QStringLiteral("app-windows"));
        live = std::make_unique<Live>([](std::chrono::seconds) -> QCoro::Task<Live::Connection> {
            throw std::runtime_error("no feed in this test");
            co_return {};
        });
        live->setObjectName(QStringLiteral("app-live"));
        session = std::make_unique<Session>(*rig->phone, [](const QUrl&) {});
        session->setObjectName(QStringLiteral("app-session"));
        ui::Services::install({rig->phone.get(), contacts.get(), colleagueExport.get(),
                               windows.get(), live.get(), session.get()});
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

    void cleanupTestCase()
    {
        ui::Services::install({});
        session.reset();
        windows.reset();
        live.reset();
        colleagueExport.reset();
        colleagues.reset();
        contacts.reset();
        rig.reset();
    }

private:
    std::unique_ptr<fakes::PhoneRig> rig;
    std::unique_ptr<PhoneContacts> contacts;
    std::unique_ptr<ColleagueContacts> colleagues;
    std::unique_ptr<ui::ColleagueExport> colleagueExport;
    std::unique_ptr<CallWindows> windows;
    std::unique_ptr<Live> live;
    std::unique_ptr<Session> session;
};

QUICK_TEST_MAIN_WITH_SETUP(services, ServicesSetup)
#include "ServicesSetup.moc"
