#include "FilePictures.h"
#include "ThemedServices.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

// The runner of the QML tests that need no setup of their own: every module of the app.
Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AppPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_CallPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Test_ValuesPlugin)

namespace {

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("palvox.net"));
        QCoreApplication::setApplicationName(QStringLiteral("palvox-kq-ui-tests"));
        // Avatars with a server picture read it from the file their url names.
        services = std::make_unique<kq::fakes::ThemedServices>(&pictures);
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // On 6.4 the modules linked in are found only through the resource import path.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    void cleanupTestCase() { services.reset(); }

private:
    kq::fakes::FilePictures pictures;
    std::unique_ptr<kq::fakes::ThemedServices> services;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(ui, Setup)

#include "QuickTestMain.moc"
