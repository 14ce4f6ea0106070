#include "data/Log.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("palvox-kq"));
    QApplication::setApplicationDisplayName(QStringLiteral("palvox KQ"));
    QApplication::setOrganizationDomain(QStringLiteral("palvox.net"));
    QApplication::setDesktopFileName(QStringLiteral("net.palvox.kq"));

    kq::startCoreLogging();

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Palvox/App/Main.qml")));
    return QApplication::exec();
}
