#include "devpbx/DevPbx.h"

#include "FarEnd.h"
#include "SipEdge.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QTimer>
#include <QUuid>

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
    QCommandLineOption sip(QStringLiteral("sip"),
                           QStringLiteral("Also start the SIP edge (Kamailio) with user 1001 for "
                                          "the app and colleague 1002 (baresip) answering calls."));
    parser.addOptions({port, basePath, data, ipv6, sip});
    parser.process(app);

    kq::devpbx::DevPbx pbx;
    if (parser.isSet(data)) {
        QString error;
        const auto company = kq::devpbx::Company::fromFile(parser.value(data), &error);
        if (error.isEmpty())
            error = kq::devpbx::RestApi::problem(company);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "palvox-devpbx: %s: %s\n", qPrintable(parser.value(data)),
                         qPrintable(error));
            return 2;
        }
        pbx.setCompany(company);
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

    // Passwords are made per run, so no fixed credential exists anywhere.
    auto secret = [] { return QUuid::createUuid().toString(QUuid::Id128).left(16); };
    std::unique_ptr<kq::devpbx::SipEdge> edge;
    std::unique_ptr<kq::devpbx::FarEnd> colleague;
    if (parser.isSet(sip)) {
        const QString mine = secret();
        const QString theirs = secret();
        edge = std::make_unique<kq::devpbx::SipEdge>(
            QList<kq::devpbx::SipEdge::User>{{"1001", mine}, {"1002", theirs}});
        if (!edge->start()) {
            std::fprintf(stderr, "palvox-devpbx: SIP edge: %s\n", qPrintable(edge->error()));
            return 1;
        }
        using Transport = kq::devpbx::SipEdge::Transport;
        colleague = std::make_unique<kq::devpbx::FarEnd>(
            QList<kq::devpbx::FarEnd::Account>{{"1002", theirs}}, edge->port(Transport::Udp));
        if (!colleague->start()) {
            std::fprintf(stderr, "palvox-devpbx: colleague: %s\n", qPrintable(colleague->error()));
            return 1;
        }
        // Devices registered through api/me/app-device get this edge and the app's account.
        QJsonArray edges;
        for (const auto& [transport, name] :
             {std::pair(Transport::Tcp, "tcp"), std::pair(Transport::Tls, "tls")})
            edges.append(QJsonObject{
                {"host", edge->host()}, {"port", edge->port(transport)}, {"transport", name}});
        QJsonObject account = pbx.company().data().value(QStringLiteral("sip")).toObject();
        account.insert(QStringLiteral("username"), QStringLiteral("1001"));
        // The edge authenticates and routes in its own domain: the app's account names it.
        account.insert(QStringLiteral("realm"), edge->host());
        account.insert(QStringLiteral("password"), mine);
        account.insert(QStringLiteral("edge"), edges);
        pbx.company().data().insert(QStringLiteral("sip"), account);
        // Opening this page in a browser makes the colleague call the app's user, so an
        // incoming call can be tried by hand. The dial runs after the page is answered.
        const QString target = QStringLiteral("sip:1001@%1").arg(edge->host());
        pbx.route("GET", QStringLiteral("dev/ring"), [&colleague, target](const auto&) {
            QTimer::singleShot(0, [&colleague, target] {
                if (colleague)
                    colleague->command(QStringLiteral("dial"), target);
            });
            return kq::devpbx::HttpReply::bytes("1002 is calling 1001.\n", "text/plain");
        });
        std::printf("sip tcp %s\nsip tls %s ca %s\nsip user 1001 password %s\n"
                    "sip colleague 1002 answers calls; %s makes it call 1001\n",
                    qPrintable(edge->server(Transport::Tcp)),
                    qPrintable(edge->server(Transport::Tls)), qPrintable(edge->caFile()),
                    qPrintable(mine), qPrintable(pbx.url(QStringLiteral("dev/ring")).toString()));
    }
    std::fflush(stdout);
    return QCoreApplication::exec();
}
