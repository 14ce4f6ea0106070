#include "AppRig.h"
#include "FakeAppObjects.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Test_ServicesPlugin)
#ifdef KQ_TEST_BROWSE_MODULE
// The browse screens on the same objects.
Q_IMPORT_QML_PLUGIN(Palvox_Ui_BrowsePlugin)
#endif

using namespace kq;

// The objects an application entry would build, on fakes, handed to Palvox.Services the way the
// app hands its own. Each carries an object name the QML side checks it resolves to.
class ServicesSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        app = std::make_unique<fakes::FakeAppObjects>();
        app->rig->phone->setObjectName(QStringLiteral("app-phone"));
        app->contacts->setObjectName(QStringLiteral("app-contacts"));
        app->colleagueExport->setObjectName(QStringLiteral("app-colleagues"));
        app->windows->setObjectName(QStringLiteral("app-windows"));
        app->live->setObjectName(QStringLiteral("app-live"));
        app->session->setObjectName(QStringLiteral("app-session"));
        app->services.theme().setObjectName(QStringLiteral("app-theme"));
        app->install();
        rig = std::make_unique<test::AppRig>(*app->rig, *app->session);
        test::AppRig::install(rig.get());
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

    void cleanupTestCase()
    {
        rig.reset();
        app.reset();
    }

private:
    std::unique_ptr<fakes::FakeAppObjects> app;
    std::unique_ptr<test::AppRig> rig;
};

QUICK_TEST_MAIN_WITH_SETUP(services, ServicesSetup)
#include "ServicesSetup.moc"
