// Renders QML scenes offscreen into PNG files, in the light or the dark palette, with the
// software renderer: kq-render-views --scheme dark --out DIR scene.qml...
// Each scene is an Item of a fixed size; its picture is DIR/<scene>-<scheme>.png. Any QML
// warning fails the run, so a scene that renders is also a scene that loads cleanly.
#include "FilePictures.h"
#include "ThemedServices.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>

#include <QSGRendererInterface>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
#ifdef KQ_RENDER_APP_MODULE
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AppPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_CallPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_BrowsePlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_AccountPlugin)
#ifdef KQ_RENDER_TEST_VALUES
Q_IMPORT_QML_PLUGIN(Palvox_Test_ValuesPlugin)
#endif
#endif

namespace {

int warnings = 0;
QtMessageHandler previousHandler = nullptr;

void countWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        ++warnings;
    previousHandler(type, context, message);
}

// Whether a shown item under `item` is still loading: an image or a loader (Loading is 2 for
// both), as an avatar reading its picture is.
bool loading(const QQuickItem* item)
{
    if (!item->isVisible())
        return false;
    const QVariant status = item->property("status");
    if (item->property("progress").isValid() && status.isValid() && status.toInt() == 2)
        return true;
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.cbegin(), children.cend(), loading);
}

bool render(QQuickView& view, const QString& scene, const QString& out)
{
    view.setSource(QUrl::fromLocalFile(QFileInfo(scene).absoluteFilePath()));
    if (view.status() != QQuickView::Ready || !view.rootObject())
        return false;
    const QSizeF size(view.rootObject()->width(), view.rootObject()->height());
    view.resize(size.toSize());
    // The first frame has laid everything out; the grab then renders the scene as it stands.
    QEventLoop loop;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    view.show();
    loop.exec();
    // A scene that loads something first says so with a `ready` property; it is grabbed once
    // that is true and no image or loader in it is loading any more. One that never gets there
    // fails rather than give a half-drawn picture.
    QObject* root = view.rootObject();
    const auto settled = [&] {
        const QVariant ready = root->property("ready");
        return (!ready.isValid() || ready.toBool()) && !loading(view.rootObject());
    };
    const QDeadlineTimer deadline(30000);
    while (!settled() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!settled()) {
        std::fprintf(stderr, "%s: still loading after 30 s\n", qPrintable(scene));
        view.setSource({});
        return false;
    }
    const QImage image = view.grabWindow();
    view.setSource({});
    return !image.isNull() && image.save(out);
}

} // namespace

int main(int argc, char* argv[])
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("scheme"), QStringLiteral("light or dark"),
                      QStringLiteral("scheme"), QStringLiteral("light")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the pictures"),
                      QStringLiteral("dir"), QStringLiteral(".")});
    parser.addPositionalArgument(QStringLiteral("scenes"), QStringLiteral("QML scene files"));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    parser.parse(arguments);
    const QString scheme = parser.value(QStringLiteral("scheme"));
    // Read by the palette when it is made, and by the scenes' picture loads.
    qputenv("KQ_COLOR_SCHEME", scheme.toUtf8());
    qputenv("QML_XHR_ALLOW_FILE_READ", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // Avatars with a server picture read it from the file their url names.
    kq::fakes::FilePictures pictures;
    const kq::fakes::ThemedServices services(&pictures);
    QGuiApplication::setFont(services.theme().body());
    previousHandler = qInstallMessageHandler(countWarnings);

    // Views that keep settings (the main window's section) keep them away from the user's own.
    QTemporaryDir settings;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QCoreApplication::setOrganizationDomain(QStringLiteral("palvox.net"));
    QCoreApplication::setApplicationName(QStringLiteral("palvox-kq-pictures"));

    const QDir out(parser.value(QStringLiteral("out")));
    if (!out.mkpath(QStringLiteral(".")))
        return 2;
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setColor(services.theme().background());
    int failed = 0;
    for (const QString& scene : parser.positionalArguments()) {
        const QString file =
            out.filePath(QStringLiteral("%1-%2.png").arg(QFileInfo(scene).baseName(), scheme));
        const int before = warnings;
        if (!render(view, scene, file) || warnings != before) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(scene));
            ++failed;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
    }
    return failed == 0 ? 0 : 1;
}
