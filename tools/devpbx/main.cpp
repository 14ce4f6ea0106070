#include "devpbx/DevPbx.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("palvox-devpbx"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Development dashboard server for palvox KQ (loopback only)."));
    parser.addHelpOption();
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: any free one)."),
                            QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption basePath(QStringLiteral("base-path"),
                                QStringLiteral("Path prefix of every route, e.g. /dash."),
                                QStringLiteral("path"));
    QCommandLineOption data(QStringLiteral("data"),
                            QStringLiteral("Company fixture file instead of the built-in one."),
                            QStringLiteral("file"));
    QCommandLineOption ipv6(QStringLiteral("ipv6"), QStringLiteral("Listen on ::1."));
    parser.addOptions({port, basePath, data, ipv6});
    parser.process(app);

    kq::devpbx::DevPbx pbx;
    if (parser.isSet(data)) {
        QString error;
        pbx.company() = kq::devpbx::Company::fromFile(parser.value(data), &error);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "palvox-devpbx: %s: %s\n", qPrintable(parser.value(data)),
                         qPrintable(error));
            return 2;
        }
    }
    const QHostAddress address = parser.isSet(ipv6) ? QHostAddress(QHostAddress::LocalHostIPv6)
                                                    : QHostAddress(QHostAddress::LocalHost);
    if (!pbx.start(parser.value(basePath), parser.value(port).toUShort(), address)) {
        std::fprintf(stderr, "palvox-devpbx: cannot listen on port %s\n",
                     qPrintable(parser.value(port)));
        return 1;
    }
    // The run command and scripts read the address from this first line.
    std::printf("%s\n", pbx.serverUrl().toString().toUtf8().constData());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
