/*
 * Prepares the call sheets' QML test run before any engine exists. It starts the development PBX
 * through SessionRig, loads the company directory through the real DirectoryStore, and installs a
 * CallSheetFixtures that QML reaches as a singleton. A setup failure stops the run with qFatal
 * rather than letting tests run against an empty directory. Cleanup uninstalls the fixtures first,
 * then destroys each object before the ones it was built from.
 */
#include "CallSheetFixtures.h"
#include "fakes/AwaitTask.h"
#include "session/SessionTestSupport.h"
#include "ui/ThemedServices.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_CallPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Test_CallSheetsPlugin)

namespace {

// The company directory of the development PBX, loaded once through the real store; the
// signed-in user is Änna (u-anna).
class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        m_services = std::make_unique<kq::fakes::ThemedServices>();
        m_rig = std::make_unique<kq::test::SessionRig>();
        if (!m_rig->start(false))
            qFatal("the development PBX did not start");
        m_directory = std::make_unique<kq::DirectoryStore>(m_rig->scope);
        kq::test::await(m_directory->load());
        if (!m_directory->hasDirectory())
            qFatal("the directory did not load");
        // Without KQ_PICTURES_DIR the folder stays empty and the picture tests save nothing; with
        // it, the folder must exist or the run stops.
        const QString pictures = qEnvironmentVariable("KQ_PICTURES_DIR");
        if (!pictures.isEmpty() && !QDir().mkpath(pictures))
            qFatal("no folder for the pictures");
        m_fixtures = std::make_unique<kq::test::CallSheetFixtures>(
            m_directory.get(), pictures,
            qEnvironmentVariable("KQ_COLOR_SCHEME", QStringLiteral("light")));
        kq::test::CallSheetFixtures::install(m_fixtures.get());
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    void cleanupTestCase()
    {
        // Uninstalled before destruction, so the singleton factory cannot hand out a deleted
        // object.
        kq::test::CallSheetFixtures::install(nullptr);
        m_fixtures.reset();
        m_directory.reset();
        m_rig.reset();
        m_services.reset();
    }

private:
    std::unique_ptr<kq::fakes::ThemedServices> m_services;
    std::unique_ptr<kq::test::SessionRig> m_rig;
    std::unique_ptr<kq::DirectoryStore> m_directory;
    std::unique_ptr<kq::test::CallSheetFixtures> m_fixtures;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(callsheets, Setup)

#include "CallSheetsTestMain.moc"
