#include "PicturePicker.h"
#include "fakes/FakeFileChooserPortal.h"
#include "ui/ThemedServices.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLibraryInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AccountPlugin)

using namespace kq;

namespace {

const QString pictureFile = QStringLiteral(KQ_TEST_DATA_DIR "/landscape.png");

// Qt's dialogs (their QML module's libraries) are loaded in this process.
bool qtDialogsLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6QuickDialogs2");
}

// Qt 6.4's software scene graph (the renderer of these offscreen tests) deletes the texture of a
// shown picture only at the sync of a frame after the picture's image is gone, and Qt keeps the
// images of pictures no longer shown in a cache that a closing window empties. Qt's file dialog
// shows its icons as pictures: when its folder listing arrives before the scene closes, their
// textures would outlive the last frame and be lost at exit. Destroyed after the scene's window and
// engine, this empties that cache and then syncs one more frame, in a window of its own.
struct SoftwareTextureSweep {
    SoftwareTextureSweep() = default;
    SoftwareTextureSweep(const SoftwareTextureSweep&) = delete;
    SoftwareTextureSweep& operator=(const SoftwareTextureSweep&) = delete;
    ~SoftwareTextureSweep()
    {
        QQuickWindow frame;
        {
            QQuickWindow closing; // empties the cache as it closes
        }
        frame.grabWindow(); // a frame's sync: deletes the textures of the images gone
    }
};

// The profile section in a window, as the settings show it, in an engine of its own.
struct Scene {
    SoftwareTextureSweep sweep; // first, so it runs last
    QQmlEngine engine;
    std::unique_ptr<QObject> window;
    QQuickItem* section = nullptr;

    // With `withoutModule`, the engine cannot import that module, as on a system that lacks its
    // package.
    bool load(const QString& withoutModule = {})
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        if (!withoutModule.isEmpty()) {
            if (!m_imports.isValid())
                return false;
            // The system's QML folder, less the module's top folder.
            const QDir system(QLibraryInfo::path(QLibraryInfo::QmlImportsPath));
            const QString top = withoutModule.section(QLatin1Char('.'), 0, 0);
            for (const QString& entry : system.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                if (entry != top)
                    QFile::link(system.filePath(entry), QDir(m_imports.path()).filePath(entry));
            QStringList paths;
            for (const QString& path : engine.importPathList())
                if (QDir(path) != system)
                    paths << path;
            paths << m_imports.path();
            engine.setImportPathList(paths);
        }
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Palvox.Ui.Account\n"
                          "Window { width: 600; height: 700; visible: true\n"
                          "  ProfileSection { objectName: \"section\"; name: \"Jordan Okafor\";"
                          " email: \"\"; extensionNumber: \"\"; hasPicture: false;"
                          " uploading: false } }\n",
                          QUrl());
        window.reset(component.create());
        if (!window) {
            qWarning() << component.errorString();
            return false;
        }
        section = window->findChild<QQuickItem*>(QStringLiteral("section"));
        return section && QTest::qWaitForWindowExposed(qobject_cast<QWindow*>(window.get()));
    }

    // From the keyboard: two clicks in a row could make a double click, which is no click.
    void clickChangePicture()
    {
        auto* button = section->findChild<QQuickItem*>(QStringLiteral("changePicture"));
        QVERIFY(button);
        button->forceActiveFocus();
        QTest::keyClick(qobject_cast<QWindow*>(window.get()), Qt::Key_Return);
    }

    QObject* cropSheet() const { return section->findChild<QObject*>(QStringLiteral("cropSheet")); }
    QObject* qtDialog() const
    {
        return section->findChild<QObject*>(QStringLiteral("qtFileDialog"));
    }
    // The files Qt's dialog lists in its folder, sorted.
    QStringList listedFiles() const
    {
        auto* list = window->findChild<QQuickItem*>(QStringLiteral("fileDialogListView"));
        QObject* model = list ? list->property("model").value<QObject*>() : nullptr;
        if (!model)
            return {};
        QStringList names;
        const int count = model->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QVariant name;
            QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QVariant, name), Q_ARG(int, i),
                                      Q_ARG(QString, QStringLiteral("fileName")));
            names << name.toString();
        }
        names.sort(Qt::CaseInsensitive);
        return names;
    }

private:
    QTemporaryDir m_imports;
};

} // namespace

// Choosing a profile picture: the desktop portal's file chooser where the session has one, Qt's
// own dialog otherwise, and a message, never a crash, when that dialog cannot load.
class PicturePickerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

    void offersOnlyReadableFormats()
    {
        const QStringList globs = PicturePicker::readableGlobs();
        QVERIFY(globs.contains(QStringLiteral("*.jpg")));
        QVERIFY(globs.contains(QStringLiteral("*.png")));
        const QList<QByteArray> readable = QImageReader::supportedImageFormats();
        for (const QString& glob : globs)
            QVERIFY2(readable.contains(glob.mid(2).toLatin1()), qPrintable(glob));
        QCOMPARE(readable.contains("heic"), globs.contains(QStringLiteral("*.heic")));
        // The portal's chooser is given their MIME types, which do not care how a file's name
        // is written.
        const QList<QByteArray> readableTypes = QImageReader::supportedMimeTypes();
        QVERIFY(PicturePicker::mimeTypes().contains(QStringLiteral("image/jpeg")));
        for (const QString& type : PicturePicker::mimeTypes())
            QVERIFY2(readableTypes.contains(type.toLatin1()), qPrintable(type));
    }

    // The portal asks the user; the chosen file opens the cropper, a cancel leaves everything.
    void portalChooses_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void portalChooses()
    {
        QFETCH(bool, choose);
        FakeFileChooserPortal portal;
        QVERIFY(portal.isRegistered());
        Scene scene;
        QVERIFY(scene.load());
        QSignalSpy failed(scene.section, SIGNAL(pictureFailed(QString)));
        scene.clickChangePicture();
        QTRY_COMPARE(portal.requests().size(), 1);

        const auto request = portal.requests().constFirst();
        QCOMPARE(request.title, QStringLiteral("Choose a picture"));
        QCOMPARE(request.options.value(QStringLiteral("multiple")).toBool(), false);
        // By type: "IMG_1234.JPG" is a picture as much as "me.jpg".
        QCOMPARE(request.filters.size(), 1);
        QCOMPARE(request.filters.first().mimeTypes, PicturePicker::mimeTypes());
        QCOMPARE(request.filters.first().globs, QStringList());

        if (choose) {
            portal.choose(QUrl::fromLocalFile(pictureFile).toString());
            QTRY_VERIFY_WITH_TIMEOUT(
                scene.cropSheet() && scene.cropSheet()->property("opened").toBool(), 10000);
            // The cropper inside it shows the picture.
            QTRY_VERIFY(scene.window->findChild<QQuickItem*>(QStringLiteral("cropArea")));
            // "Use" hands the square over for upload and closes the sheet.
            QSignalSpy upload(scene.section, SIGNAL(upload(QVariant)));
            auto* use = scene.window->findChild<QQuickItem*>(QStringLiteral("use"));
            QVERIFY(use);
            QTest::mouseClick(qobject_cast<QWindow*>(scene.window.get()), Qt::LeftButton, {},
                              use->mapToScene(QPointF(use->width(), use->height()) / 2).toPoint());
            QTRY_COMPARE(upload.size(), 1);
            QTRY_VERIFY(!scene.cropSheet()->property("opened").toBool());
        } else {
            portal.cancel();
            // The answer has arrived once a second request goes through after it.
            scene.clickChangePicture();
            QTRY_COMPARE(portal.requests().size(), 2);
            // No picture, no crop sheet: it is made with the first picked picture.
            QVERIFY(!scene.cropSheet());
        }
        QCOMPARE(failed.size(), 0);
        QVERIFY(!scene.qtDialog());
        // The section alone never loads Qt's dialogs: the portal's chooser needs none of them.
        QVERIFY(!qtDialogsLoaded());
    }

    // Qt's dialog starts in the pictures folder, or at home without one; never in the folder
    // the app happened to be started from.
    void startFolder()
    {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QVERIFY(pictures.startsWith(QDir::homePath()));
        QVERIFY(QDir(pictures).removeRecursively());
        QCOMPARE(PicturePicker::startFolder(), QUrl::fromLocalFile(QDir::homePath()));
        QVERIFY(QDir().mkpath(pictures));
        QCOMPARE(PicturePicker::startFolder(), QUrl::fromLocalFile(pictures));
    }

    // Without a portal, Qt's dialog opens; without the QML module that dialog needs, the user is
    // told instead.
    void withoutPortal_data()
    {
        QTest::addColumn<QString>("missingModule");
        QTest::addColumn<bool>("dialog");
        // A module once loaded stays registered in the process: the case without it goes first.
        QTest::newRow("its folder model missing")
            << QStringLiteral("Qt.labs.folderlistmodel") << false;
        QTest::newRow("Qt's dialog") << QString() << true;
    }
    void withoutPortal()
    {
        QFETCH(QString, missingModule);
        QFETCH(bool, dialog);
        Scene scene;
        QVERIFY(scene.load(missingModule));
        QSignalSpy failed(scene.section, SIGNAL(pictureFailed(QString)));
        scene.clickChangePicture();
        // Pictures as cameras and scanners name them, and a file that is none.
        const QDir folder(PicturePicker::startFolder().toLocalFile());
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QStringList pictures{QStringLiteral("IMG_1234.JPG"), QStringLiteral("me.jpeg"),
                                   QStringLiteral("Scan.PNG")};
        for (const QString& name : pictures + QStringList{QStringLiteral("notes.txt")})
            QVERIFY(QFile::copy(pictureFile, folder.filePath(name)));
        const auto removeFiles = [&] {
            for (const QString& name : pictures + QStringList{QStringLiteral("notes.txt")})
                QFile::remove(folder.filePath(name));
        };
        const auto removed = qScopeGuard(removeFiles);
        if (dialog) {
            QTRY_VERIFY_WITH_TIMEOUT(scene.qtDialog(), 10000);
            QTRY_VERIFY(scene.qtDialog()->property("visible").toBool());
            QCOMPARE(scene.qtDialog()->property("currentFolder").toUrl(),
                     PicturePicker::startFolder());
            QVERIFY(PicturePicker::startFolder() != QUrl::fromLocalFile(QDir::currentPath()));
            // It lists every picture, whatever the case of its name's ending, and nothing else.
            QTRY_COMPARE_WITH_TIMEOUT(scene.listedFiles(), pictures, 10000);
            QCOMPARE(failed.size(), 0);
            // Their rows go before the scene does, and a frame lets their icons go (see
            // SoftwareTextureSweep).
            removeFiles();
            QTRY_VERIFY_WITH_TIMEOUT(scene.listedFiles().isEmpty(), 10000);
            qobject_cast<QQuickWindow*>(scene.window.get())->grabWindow();
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
            QCOMPARE(failed.at(0).at(0).toString(),
                     QStringLiteral("The file chooser could not be opened."));
            QVERIFY(!scene.qtDialog());
        }
    }

private:
    fakes::ThemedServices m_services;
};

QTEST_MAIN(PicturePickerTest)
#include "PicturePickerTest.moc"
