#include "devpbx/DevPbx.h"
#include "devpbx/PbxState.h"

#include "FarEnd.h"
#include "SipEdge.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>
#include <tuple>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The fixed loopback ports of the plain command-line run, so that the app finds the same server
// and SIP edge again on the next run.
constexpr quint16 defaultPort = 8461;
constexpr quint16 defaultSipPort = 5461; // UDP and TCP; TLS one above

// The SIP numbers of the app (the signed-in user's extension) and of the answering colleague
// (the first other user with an extension who takes calls, and that user's name). A company
// without them keeps the numbers the edge used before: 1001 and 1002.
std::tuple<QString, QString, QString> sipParties(const kq::devpbx::Company& company)
{
    const QString key = QStringLiteral("extension");
    QString ours = company.me().value(key).toString();
    if (ours.isEmpty())
        ours = QStringLiteral("1001");
    for (const QJsonValue& value : company.list(QStringLiteral("users"))) {
        const QJsonObject user = value.toObject();
        const QString number = user.value(key).toString();
        if (user.value(QStringLiteral("id")).toString() != company.meId() && !number.isEmpty() &&
            number != ours && !user.value(QStringLiteral("dnd")).toBool())
            return {ours, number, user.value(QStringLiteral("name")).toString()};
    }
    return {ours, QStringLiteral("1002"), QString()};
}

// SIGINT, SIGTERM and SIGHUP end the event loop, so that everything is stopped and removed
// (Kamailio, baresip, their temporary folders with the CA keys) and the state is saved.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void quitOnSignals(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("palvox-devpbx"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Development dashboard server for palvox KQ (loopback only)."));
    parser.addHelpOption();
    QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Port of the dashboard (default %1). 0: any free ports, for the SIP edge "
                       "too, and nothing kept unless --state is given (tests).")
            .arg(defaultPort),
        QStringLiteral("port"), QString::number(defaultPort));
    QCommandLineOption sipPort(QStringLiteral("sip-port"),
                               QStringLiteral("UDP and TCP port of the SIP edge; TLS is one "
                                              "above (default %1; 0: any free ones).")
                                   .arg(defaultSipPort),
                               QStringLiteral("port"));
    QCommandLineOption stateDir(QStringLiteral("state"),
                                QStringLiteral("Folder of the state kept between runs (default: "
                                               "%1).")
                                    .arg(kq::devpbx::PbxState::defaultFolder()),
                                QStringLiteral("folder"));
    QCommandLineOption fresh(QStringLiteral("fresh"),
                             QStringLiteral("Forget the kept state and start clean."));
    QCommandLineOption basePath(QStringLiteral("base-path"),
                                QStringLiteral("Path prefix of every route, e.g. /dash."),
                                QStringLiteral("path"));
    QCommandLineOption data(QStringLiteral("data"),
                            QStringLiteral("Company fixture file instead of the built-in one."),
                            QStringLiteral("file"));
    QCommandLineOption ipv6(QStringLiteral("ipv6"), QStringLiteral("Listen on ::1."));
    QCommandLineOption sip(QStringLiteral("sip"),
                           QStringLiteral("Also start the SIP edge (Kamailio) with the signed-in "
                                          "user's extension for the app and a colleague's "
                                          "(baresip) answering calls."));
    QCommandLineOption presenceUsers(
        QStringLiteral("presence-users"),
        QStringLiteral("Users the live presence reports beside the company's (a tenant much "
                       "larger than its directory); GET dev/presence-snapshot?shift=N sends the "
                       "snapshot again, every such user's state moved on by N."),
        QStringLiteral("count"), QStringLiteral("0"));
    parser.addOptions({port, basePath, data, ipv6, sip, sipPort, stateDir, fresh, presenceUsers});
    parser.process(app);
    quitOnSignals(app);

    kq::devpbx::DevPbx pbx;
    // A run on any free port is a throwaway one (tests): it keeps nothing unless told where.
    const bool throwaway = parser.value(port) == QLatin1String("0");
    std::optional<kq::devpbx::PbxState> state;
    if (parser.isSet(stateDir) || !throwaway)
        state.emplace(parser.isSet(stateDir) ? parser.value(stateDir)
                                             : kq::devpbx::PbxState::defaultFolder());
    if (state && parser.isSet(fresh))
        state->wipe();
    if (state)
        state->load(pbx);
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
    pbx.live().setPresencePadding(parser.value(presenceUsers).toInt());
    // Presence snapshots on demand, to see what a large one costs the app.
    pbx.route("GET", QStringLiteral("dev/presence-snapshot"), [&pbx](const auto& request) {
        pbx.live().resendPresence(
            request.queryValue(QStringLiteral("shift")).value_or(QString()).toInt());
        return kq::devpbx::HttpReply::bytes("sent\n", "text/plain");
    });
    // The run command and scripts read the address from this first line.
    std::printf("%s\n", pbx.serverUrl().toString().toUtf8().constData());

    // Passwords are made per state (per run when nothing is kept), so no fixed credential
    // exists anywhere.
    kq::devpbx::PbxState scratch(QString{});
    kq::devpbx::PbxState& secrets = state ? *state : scratch;
    auto secret = [&secrets](const QString& name) { return secrets.secret(name); };
    std::unique_ptr<kq::devpbx::SipEdge> edge;
    std::unique_ptr<kq::devpbx::FarEnd> colleague;
    if (parser.isSet(sip)) {
        const QString mine = secret(QStringLiteral("app"));
        const QString theirs = secret(QStringLiteral("colleague"));
        // The phone numbers are the directory's extensions, so the app names the calls with the
        // directory's names: the app is the signed-in user, the answering colleague the first
        // other user with an extension.
        const auto [ours, colleagueNumber, colleagueName] = sipParties(pbx.company());
        // 1002 also answers, as a number outside the directory (named by its number).
        const QString outsider = QStringLiteral("1002");
        QList<kq::devpbx::SipEdge::User> users{{ours, mine}, {colleagueNumber, theirs}};
        QList<kq::devpbx::FarEnd::Account> answering{{colleagueNumber, theirs}};
        if (outsider != colleagueNumber && outsider != ours) {
            const QString password = secret(QStringLiteral("outsider"));
            users.append({outsider, password});
            answering.append({outsider, password});
        }
        // The voicemail system answers the calls forwarded to voicemail.
        const QString voicemail = kq::devpbx::Switchboard::voicemailUser();
        users.append({voicemail, secret(voicemail)});
        answering.append({voicemail, secret(voicemail)});
        edge = std::make_unique<kq::devpbx::SipEdge>(users);
        if (!throwaway || parser.isSet(sipPort)) {
            const quint16 udp =
                parser.isSet(sipPort) ? parser.value(sipPort).toUShort() : defaultSipPort;
            if (udp != 0)
                edge->setPorts(udp, udp + 1);
        }
        // The switchboard routes by the company's rules and hears of every call.
        pbx.switchboard().attach(
            {[&edge](const QString& key, const QString& value) { edge->setRoute(key, value); },
             [&edge](const QString& callId, const QString& fromTag, const QString& toTag) {
                 edge->endDialog(callId, fromTag, toTag);
             }});
        edge->setEventHandler(
            [&pbx](const QStringList& fields) { pbx.switchboard().report(fields); });
        if (!edge->start()) {
            std::fprintf(stderr, "palvox-devpbx: SIP edge: %s\n", qPrintable(edge->error()));
            return 1;
        }
        using Transport = kq::devpbx::SipEdge::Transport;
        colleague = std::make_unique<kq::devpbx::FarEnd>(answering, edge->port(Transport::Udp));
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
        account.insert(QStringLiteral("username"), ours);
        // The edge authenticates and routes in its own domain: the app's account names it.
        account.insert(QStringLiteral("realm"), edge->host());
        account.insert(QStringLiteral("password"), mine);
        account.insert(QStringLiteral("edge"), edges);
        pbx.company().data().insert(QStringLiteral("sip"), account);
        // Opening this page in a browser makes the colleague call the app's user, so an
        // incoming call can be tried by hand. The dial runs after the page is answered.
        const QString target = QStringLiteral("sip:%1@%2").arg(ours, edge->host());
        const QByteArray ringText =
            QStringLiteral("%1 is calling %2.\n").arg(colleagueNumber, ours).toUtf8();
        pbx.route("GET", QStringLiteral("dev/ring"), [&colleague, target, ringText](const auto&) {
            QTimer::singleShot(0, [&colleague, target] {
                if (colleague)
                    colleague->command(QStringLiteral("dial"), target);
            });
            return kq::devpbx::HttpReply::bytes(ringText, "text/plain");
        });
        std::printf("sip tcp %s\nsip tls %s ca %s\nsip user %s password %s\n"
                    "sip colleague %s (%s) answers calls; %s makes it call %s\n",
                    qPrintable(edge->server(Transport::Tcp)),
                    qPrintable(edge->server(Transport::Tls)), qPrintable(edge->caFile()),
                    qPrintable(ours), qPrintable(mine), qPrintable(colleagueNumber),
                    qPrintable(colleagueName),
                    qPrintable(pbx.url(QStringLiteral("dev/ring")).toString()), qPrintable(ours));
        if (answering.size() > 1)
            std::printf("sip colleague %s answers calls\n", qPrintable(outsider));
    }
    if (state) {
        std::printf("state %s (--fresh starts clean)\n",
                    qPrintable(QDir::toNativeSeparators(state->folder())));
        state->save(pbx);
        state->keepSaving(pbx);
    }
    std::fflush(stdout);
    const int code = QCoreApplication::exec();
    if (state)
        state->save(pbx);
    return code;
}
