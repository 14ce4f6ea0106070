#include "CallRig.h"
#include "FakeAppObjects.h"
#include "data/Settings.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_CallPlugin)

using namespace kq;

// The call window's tests: Phone on the fake core (scripted from QML through CallRig), the rest
// of the app's objects as the application entry builds them, on fakes. The settings go to a
// throwaway file, so the mini-bar and statistics choices start off.
class CallWindowSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        Settings::setFilePath(settingsDir.filePath(QStringLiteral("kq.ini")));
        app = std::make_unique<fakes::FakeAppObjects>();
        QGuiApplication::setFont(app->services.theme().body());
        app->install();
        callRig = std::make_unique<fakes::CallRig>(*app->rig, app->live.get());
        qmlRegisterSingletonInstance("Palvox.Test", 1, 0, "CallRig", callRig.get());
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

    void cleanupTestCase()
    {
        callRig->reset();
        callRig.reset();
        app.reset();
    }

private:
    QTemporaryDir settingsDir;
    std::unique_ptr<fakes::FakeAppObjects> app;
    std::unique_ptr<fakes::CallRig> callRig;
};

QUICK_TEST_MAIN_WITH_SETUP(callwindow, CallWindowSetup)
#include "CallWindowSetup.moc"
