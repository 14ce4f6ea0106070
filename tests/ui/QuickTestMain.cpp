#include "FilePictures.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// One runner per area: each links the modules it tests and names them here.
Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
#ifdef KQ_TEST_APP_MODULE
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AppPlugin)
#endif
#if defined(KQ_TEST_CALL_MODULE) || defined(KQ_TEST_BROWSE_MODULE) ||                              \
    defined(KQ_TEST_ACCOUNT_MODULE)
// The screens' modules depend on the app-wide objects' module.
Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
#endif
#ifdef KQ_TEST_CALL_MODULE
Q_IMPORT_QML_PLUGIN(Palvox_Ui_CallPlugin)
#endif
#ifdef KQ_TEST_BROWSE_MODULE
Q_IMPORT_QML_PLUGIN(Palvox_Ui_BrowsePlugin)
#endif
#ifdef KQ_TEST_ACCOUNT_MODULE
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AccountPlugin)
#endif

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
        static kq::fakes::FilePictures pictures;
        kq::PictureSource::install(&pictures);
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // On 6.4 the modules linked in are found only through the resource import path.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(ui, Setup)

#include "QuickTestMain.moc"
