/*
 * Runs Kamailio as a child process on loopback ports for tests. start() makes a throwaway CA and
 * server certificate with openssl in a temporary folder, draws ports, writes tls.cfg and
 * kamailio.cfg, and launches kamailio until its TLS port accepts connections. Kamailio sends
 * reports as UDP datagrams to m_reports, which readReports() splits and passes to the handler;
 * log() gathers its merged output. Routing entries kept in m_routes are written into the config at
 * every start, and while it runs they are pushed with kamcmd over the control socket. stop() ends
 * it with SIGTERM, kill() with SIGKILL to its whole process group, and restart() kills and starts
 * again on the same ports.
 */
#include "SipEdge.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace kq::devpbx {

namespace {

// Runs a program for up to 60 seconds; on timeout, crash or nonzero exit it writes the command
// line and its merged output into *error and returns false, so error must point somewhere.
bool runTool(const QString& program, const QStringList& args, QString* error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + ' ' + args.join(' ') + ": " + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

// Kamailio config strings are double-quoted; the test's users and passwords are plain text.
QString quoted(const QString& text)
{
    QString out = text;
    out.replace('\\', QLatin1String("\\\\")).replace('"', QLatin1String("\\\""));
    return '"' + out + '"';
}

} // namespace

// Draws random ports and checks each by listening on TCP, and binding UDP as well when udpToo is
// set, on 127.0.0.1. The sockets close when each attempt ends, so a port that is returned is free
// again. It gives up after 200 draws and returns 0.
quint16 freeLoopbackPort(bool udpToo)
{
    // The port is free now but only taken later by a child process. Drawn from the kernel's
    // ephemeral range, it could meanwhile become the source port of some connection or the
    // port-0 listener of another test running in parallel; below that range only another
    // fixture's random draw can take it.
    static const quint16 ceiling = [] {
        QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
        // The file holds the low and high bounds separated by a tab; the low bound is the first
        // field.
        const int low = range.open(QIODevice::ReadOnly)
                            ? QString::fromLatin1(range.readAll()).split(u'\t').value(0).toInt()
                            : 0;
        // An unreadable file, or a low bound of 12000 or less, falls back to 32768; with 32768 the
        // draws run from 10000 to 32766.
        return static_cast<quint16>(low > 12000 && low <= 65535 ? low : 32768);
    }();
    const quint16 floor = 10000;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port =
            static_cast<quint16>(QRandomGenerator::global()->bounded(int(floor), int(ceiling) - 1));
        QTcpServer tcp;
        tcp.setProxy(QNetworkProxy::NoProxy); // loopback only; and no system proxy lookup thread
        if (!tcp.listen(QHostAddress::LocalHost, port))
            continue;
        if (!udpToo)
            return port;
        QUdpSocket udp;
        udp.setProxy(QNetworkProxy::NoProxy);
        // The TCP listener is still open here, so the number is held on both protocols at the
        // moment of the check.
        if (udp.bind(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

// The report socket takes a kernel-chosen loopback port; writeConfig() puts that port into the
// config as REPORTS, so it must be bound before the first start.
SipEdge::SipEdge(QList<User> users)
    : m_users(std::move(users)), m_reports(std::make_unique<QUdpSocket>())
{
    m_reports->setProxy(QNetworkProxy::NoProxy);
    m_reports->bind(QHostAddress::LocalHost, 0);
    // readyRead arrives only while the owning thread's event loop runs. The connection ends with
    // the socket, which the edge owns.
    QObject::connect(m_reports.get(), &QUdpSocket::readyRead, [this] { readReports(); });
}

SipEdge::~SipEdge()
{
    stop();
}

// Each port is 0 until start() draws it or setPorts() sets it.
quint16 SipEdge::port(Transport transport) const
{
    switch (transport) {
    case Transport::Udp:
        return m_udp;
    case Transport::Tcp:
        return m_tcp;
    case Transport::Tls:
        return m_tls;
    }
    return 0;
}

QString SipEdge::server(Transport transport) const
{
    QString text = host() + ':' + QString::number(port(transport));
    if (transport == Transport::Udp)
        text += QLatin1String(";transport=udp");
    return text;
}

QString SipEdge::caFile() const
{
    return m_dir.filePath(QStringLiteral("ca.pem"));
}

QString SipEdge::foreignCaFile() const
{
    return m_dir.filePath(QStringLiteral("foreign-ca.pem"));
}

bool SipEdge::makeCertificates()
{
    const QString d = m_dir.path() + '/';
    QFile ext(d + "server.ext");
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=DNS:" + serverName().toUtf8() +
              ",IP:127.0.0.1\n"
              "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n");
    ext.close();
    const QString ossl = QStringLiteral("openssl");
    return runTool(ossl,
                   {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=kq test CA", "-keyout", d + "ca.key", "-out", d + "ca.pem"},
                   &m_error) &&
           runTool(ossl,
                   {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=kq foreign CA", "-keyout", d + "foreign-ca.key", "-out",
                    d + "foreign-ca.pem"},
                   &m_error) &&
           runTool(ossl,
                   {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + serverName(),
                    "-keyout", d + "server.key", "-out", d + "server.csr"},
                   &m_error) &&
           runTool(ossl,
                   {"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey",
                    d + "ca.key", "-CAcreateserial", "-days", "2", "-extfile", d + "server.ext",
                    "-out", d + "server.pem"},
                   &m_error);
}

// Writes tls.cfg and kamailio.cfg into the temporary folder. tls.cfg points at the server key and
// certificate and turns off peer certificate checks in both directions.
void SipEdge::writeConfig()
{
    const QString d = m_dir.path() + '/';
    QFile tls(d + "tls.cfg");
    tls.open(QIODevice::WriteOnly);
    tls.write(QStringLiteral("[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\n"
                             "require_certificate = no\nprivate_key = %1server.key\n"
                             "certificate = %1server.pem\n\n[client:default]\n"
                             "method = TLSv1.2+\nverify_certificate = no\n"
                             "require_certificate = no\n")
                  .arg(d)
                  .toUtf8());
    tls.close();

    // Each user becomes one line of route[AUTH], e.g. if ($fU == "alice") $var(pw) = "secret";. A
    // From user with no line keeps an empty password, and the config then answers with a
    // challenge.
    QString passwords;
    for (const User& u : m_users)
        passwords += QStringLiteral("    if ($fU == %1) $var(pw) = %2;\n")
                         .arg(quoted(u.name), quoted(u.password));
    // Each routing entry becomes one line of the htable init route, so it exists before the first
    // request: key dnd::200 with value 1 gives $sht(kq=>dnd::200) = "1";.
    QString routes;
    for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it)
        routes += QStringLiteral("    $sht(kq=>%1) = %2;\n").arg(it.key(), quoted(it.value()));

    // Placeholders: %1 to %3 are the UDP, TCP and TLS ports, %4 the folder with a trailing slash,
    // %5 the password lines, %6 the routing lines, %7 the report port, and %8 the end key. Each
    // arg() fills the lowest-numbered placeholders left. In the config, RULES check always, then
    // dnd, then offline, then set the no-answer timer. FAILED forwards on busy or no answer only
    // while $avp(forwarded) is unset, so each call is forwarded at most once.
    QString cfg = QStringLiteral(R"KQ(#!KAMAILIO
#!define REPORTS "sip:127.0.0.1:%7;transport=udp"
debug=2
log_stderror=yes
fork=yes
# One worker per transport: the answer to an INVITE and its ACK, and the two BYEs that end a
# dialog and their answers, are then handled one after the other, never by two processes at
# once (which leaves a dialog unconfirmed, or deleted before its second BYE went out).
children=1
tcp_children=1
auto_aliases=no
listen=udp:127.0.0.1:%1
listen=tcp:127.0.0.1:%2
listen=tls:127.0.0.1:%3
enable_tls=yes
tcp_accept_no_cl=yes
# A client's connection lives as long as the client keeps it: as long as its registration at
# most, and longer while it sends keep-alives.
tcp_connection_lifetime=3605
tcp_keepalive=yes
dns=no
rev_dns=no
use_dns_cache=no
# The modules come from Kamailio's own module folder, wherever its package put it.
loadmodule "tls.so"
loadmodule "kex.so"
loadmodule "corex.so"
loadmodule "tm.so"
loadmodule "tmx.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "xlog.so"
loadmodule "auth.so"
loadmodule "nathelper.so"
loadmodule "htable.so"
loadmodule "dialog.so"
loadmodule "ctl.so"
modparam("tls", "config", "%4tls.cfg")
modparam("usrloc", "db_mode", 0)
modparam("registrar", "max_expires", 3600)
modparam("registrar", "received_avp", "$avp(RECEIVED)")
modparam("nathelper", "received_avp", "$avp(RECEIVED)")
modparam("rr", "enable_double_rr", 1)
modparam("auth", "nonce_expire", 600)
modparam("tm", "fr_inv_timer", 60000)
modparam("htable", "htable", "kq=>size=8;")
modparam("dialog", "dlg_match_mode", 1)
modparam("ctl", "binrpc", "unix:%4ctl.sock")

event_route[htable:mod-init] {
    $var(none) = 0;
%6}

request_route {
    xlog("L_NOTICE", "KQ $rm $fU\n");
    if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
    # The owner ends a dialog: both BYEs go out from this worker before it reads any answer.
    if (is_method("MESSAGE") && $rU == "kq-end" && $hdr(X-KQ-Key) == "%8") {
        if (!dlg_get("$hdr(X-KQ-Call-ID)", "$hdr(X-KQ-From-Tag)", "$hdr(X-KQ-To-Tag)")) {
            sl_send_reply("404", "No Such Dialog");
            exit;
        }
        if (!dlg_bye("all")) { sl_send_reply("500", "Not Ended"); exit; }
        sl_send_reply("200", "Ended");
        exit;
    }
    if ((proto == TCP || proto == TLS) && !is_method("REGISTER")) { add_contact_alias(); }
    if (has_totag()) {
        if (loose_route()) {
            route(REPORT_DIALOG);
            if (!isdsturiset()) { handle_ruri_alias(); }
            t_relay();
            exit;
        }
        if (is_method("ACK")) { if (t_check_trans()) { t_relay(); } exit; }
        sl_send_reply("404", "Not here");
        exit;
    }
    if (is_method("CANCEL")) {
        if (t_check_trans()) { send_data(REPORTS, "KQEV|cancel|$ci"); t_relay(); }
        exit;
    }
    t_check_trans();
    if (is_method("REGISTER|INVITE|REFER|SUBSCRIBE|MESSAGE")) { route(AUTH); }
    if (is_method("REGISTER")) {
        force_rport();
        fix_nated_register();
        if (!save("location")) { sl_reply_error(); exit; }
        reg_fetch_contacts("location", "$fu", "reg");
        send_data(REPORTS, "KQEV|register|$fU|$ulc(reg=>count)|$ulc(reg=>expires)");
        exit;
    }
    if (is_method("SUBSCRIBE")) { record_route(); }
    if (is_method("INVITE")) {
        dlg_manage();
        record_route();
        send_data(REPORTS, "KQEV|invite|$ci|$fU|$rU|$ft|$fn");
        $avp(callee) = $rU;
        route(RULES);
        t_on_failure("FAILED");
    }
    route(DELIVER);
}

# The callee's rules, in the order a phone system applies them.
route[RULES] {
    if ($sht(kq=>always::$rU) != $null) {
        $var(to) = $sht(kq=>always::$rU);
        $var(why) = "always";
        route(FORWARD);
        return;
    }
    if ($sht(kq=>dnd::$rU) != $null) {
        if ($sht(kq=>busy::$rU) == $null) {
            send_data(REPORTS, "KQEV|final|$ci|486");
            sl_send_reply("486", "Busy Here");
            exit;
        }
        $var(to) = $sht(kq=>busy::$rU);
        $var(why) = "dnd";
        route(FORWARD);
        return;
    }
    if (!registered("location") && $sht(kq=>offline::$rU) != $null) {
        $var(to) = $sht(kq=>offline::$rU);
        $var(why) = "offline";
        route(FORWARD);
        return;
    }
    if ($sht(kq=>noanswerS::$rU) != $null) {
        $var(ms) = $(sht(kq=>noanswerS::$rU){s.int}) * 1000;
        t_set_fr("$var(ms)");
    }
}

route[FORWARD] {
    send_data(REPORTS, "KQEV|forward|$ci|$var(to)|$var(why)");
    $avp(forwarded) = 1;
    $rU = $var(to);
}

route[DELIVER] {
    if (!lookup("location")) {
        $var(code) = 404;
        if ($sht(kq=>known::$rU) != $null) { $var(code) = 480; }
        if (is_method("INVITE")) { send_data(REPORTS, "KQEV|final|$ci|$var(code)"); }
        if ($var(code) == 480) { sl_send_reply("480", "Temporarily Unavailable"); }
        else { sl_send_reply("404", "Not Found"); }
        exit;
    }
    handle_ruri_alias();
    if (!t_relay()) { sl_reply_error(); }
    exit;
}

failure_route[FAILED] {
    if (t_is_canceled()) { exit; }
    $var(code) = $T_reply_code;
    if ($avp(forwarded) == $null) {
        $var(rule) = "";
        if (t_check_status("486|600")) { $var(rule) = "busy"; }
        if (t_check_status("408|480")) { $var(rule) = "noanswer"; }
        if ($var(rule) != "" && $sht(kq=>$var(rule)::$avp(callee)) != $null) {
            $var(to) = $sht(kq=>$var(rule)::$avp(callee));
            $var(why) = $var(rule);
            route(FORWARD);
            if (lookup("location")) {
                t_on_failure("FAILED");
                t_relay();
                exit;
            }
        }
    }
    # Nobody answered in time: the callee is not available.
    if ($var(code) == 408) {
        send_data(REPORTS, "KQEV|final|$ci|480");
        t_reply("480", "Temporarily Unavailable");
        exit;
    }
    send_data(REPORTS, "KQEV|final|$ci|$var(code)");
}

route[REPORT_DIALOG] {
    if (is_method("ACK")) { send_data(REPORTS, "KQEV|ack|$ci"); }
    if (is_method("BYE")) { send_data(REPORTS, "KQEV|bye|$ci|$fU"); }
    if (is_method("REFER")) { send_data(REPORTS, "KQEV|refer|$ci|$fU|$hdr(Refer-To)"); }
    if (is_method("INVITE")) {
        if (search_body("a=(sendonly|inactive)")) { send_data(REPORTS, "KQEV|hold|$ci|$fU"); }
        else { send_data(REPORTS, "KQEV|resume|$ci|$fU"); }
    }
}

onreply_route {
    if (proto == TCP || proto == TLS) { add_contact_alias(); }
    if (is_method("INVITE") && status =~ "^(18[0-9]|2[0-9][0-9])$") {
        send_data(REPORTS, "KQEV|reply|$ci|$rs|$tt");
    }
}

route[AUTH] {
    $var(pw) = "";
%5    if ($var(pw) == "" || !pv_auth_check("$fd", "$var(pw)", "0", "1")) {
        auth_challenge("$fd", "0");
        exit;
    }
    consume_credentials();
}
)KQ")
                      .arg(m_udp)
                      .arg(m_tcp)
                      .arg(m_tls)
                      .arg(d, passwords, routes)
                      .arg(m_reports->localPort())
                      .arg(m_endKey);
    // The QFile closes and flushes when it goes out of scope, which is before launch() starts
    // Kamailio on this file.
    QFile file(d + "kamailio.cfg");
    file.open(QIODevice::WriteOnly);
    file.write(cfg.toUtf8());
}

// UDP and TCP take the same number. Because start() draws ports only while m_udp is 0, ports set
// here are kept, and a port clash is not retried.
void SipEdge::setPorts(quint16 udpTcp, quint16 tls)
{
    m_udp = udpTcp;
    m_tcp = udpTcp;
    m_tls = tls;
}

bool SipEdge::start()
{
    // Already running: the config is not rewritten and nothing is launched.
    if (running())
        return true;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // The certificates are made only when ca.pem is missing, so a restart reuses them.
    if (!QFile::exists(caFile()) && !makeCertificates())
        return false;
    // Ports drawn here are free only until Kamailio binds them; one taken meanwhile by
    // someone else means a new draw, not a failed test. A restart keeps its ports, and so do
    // ports given by the owner.
    const bool freshPorts = m_udp == 0;
    // At most three launches. A new draw happens only when the ports were drawn here and
    // Kamailio's output says "already in use". If attempt 0 fails that way, it draws again; if
    // attempt 2 fails, start() returns false.
    for (int attempt = 0;; ++attempt) {
        if (m_udp == 0) {
            m_udp = freeLoopbackPort(true);
            m_tcp = m_udp;
            m_tls = freeLoopbackPort(false);
        }
        // Written every time: the routing entries set so far seed the next run.
        writeConfig();
        if (launch())
            return true;
        if (!freshPorts || attempt == 2 || !m_error.contains(QLatin1String("already in use")))
            return false;
        // Setting m_udp to 0 makes the next pass draw all three ports again.
        m_udp = 0;
    }
}

// Replaces any earlier QProcess. The arguments keep the config, PID file and runtime files in the
// temporary folder.
bool SipEdge::launch()
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes or is killed by its timeout must not leave the peer running. Its own
    // process group lets kill() end the children with it.
    m_process->setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    // setpgid(0, 0) makes Kamailio the leader of a new group whose id is its own PID; kill()
    // relies on this.
    m_process->start(QStringLiteral("kamailio"),
                     {"-f", m_dir.filePath("kamailio.cfg"), "-DD", "-E", "-m", "64", "-M", "8",
                      "-Y", m_dir.path(), "-P", m_dir.filePath("kamailio.pid"), "-w",
                      m_dir.path()});
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("kamailio did not start: ") + m_process->errorString();
        return false;
    }
    // Up when the TLS port accepts connections (it opens last).
    const QDeadlineTimer deadline(30000);
    // Each pass checks that Kamailio still runs, tries a 200 ms connection to the TLS port, then
    // waits up to 100 ms for output. The passes repeat for up to 30 seconds.
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running) {
            // Output gathered so far usually names the reason, e.g. a port already in use, which
            // start() checks before it redraws.
            m_error = QStringLiteral("kamailio ended: ") + QString::fromLocal8Bit(log());
            return false;
        }
        QTcpSocket probe;
        probe.setProxy(QNetworkProxy::NoProxy);
        probe.connectToHost(QHostAddress::LocalHost, m_tls);
        if (probe.waitForConnected(200)) {
            probe.disconnectFromHost();
            return true;
        }
        m_process->waitForReadyRead(100);
    }
    // stop() gathers the rest of the output and ends the process that never opened its ports.
    m_error = QStringLiteral("kamailio did not open its ports: ") + QString::fromLocal8Bit(log());
    stop();
    return false;
}

// Does nothing when never started. Output is read before the signal so none is lost. SIGTERM goes
// to Kamailio's PID alone; if it has not ended after 10 seconds, SIGKILL follows with 5 more
// seconds of waiting. The QProcess is then destroyed, so running() becomes false.
void SipEdge::stop()
{
    if (!m_process)
        return;
    log();
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(10000)) {
            ::kill(static_cast<pid_t>(m_process->processId()), SIGKILL);
            m_process->waitForFinished(5000);
        }
    }
    m_log += m_process->readAll();
    m_process.reset();
}

void SipEdge::kill()
{
    if (!m_process)
        return;
    log();
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(-static_cast<pid_t>(m_process->processId()), SIGKILL);
        m_process->waitForFinished(10000);
    }
    m_log += m_process->readAll();
    m_process.reset();
    // The children die with it, but not in the same instant; the restart needs their ports.
    const QDeadlineTimer deadline(10000);
    // Polls every 10 ms, for up to 10 seconds, until all three ports can be taken again.
    while (!portsFree() && !deadline.hasExpired())
        QThread::msleep(10);
}

bool SipEdge::restart()
{
    kill();
    return start();
}

// Tries to take the three ports itself; the sockets are released on return. The && stops at the
// first port still in use.
bool SipEdge::portsFree() const
{
    QTcpServer tcp;
    tcp.setProxy(QNetworkProxy::NoProxy);
    QTcpServer tls;
    tls.setProxy(QNetworkProxy::NoProxy);
    QUdpSocket udp;
    udp.setProxy(QNetworkProxy::NoProxy);
    return tcp.listen(QHostAddress::LocalHost, m_tcp) &&
           tls.listen(QHostAddress::LocalHost, m_tls) &&
           udp.bind(QHostAddress::LocalHost, m_udp, QAbstractSocket::DontShareAddress);
}

bool SipEdge::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// const, yet it drains the pipe into the mutable m_log, so each call returns everything so far.
QByteArray SipEdge::log() const
{
    readOutput();
    return m_log;
}

void SipEdge::readOutput() const
{
    if (!m_process)
        return;
    // Output waits in the pipe until someone reads it; QProcess reads only when asked.
    while (m_process->waitForReadyRead(0))
        ;
    m_log += m_process->readAll();
}

// Datagrams are dropped when there is no handler or they lack the KQEV| prefix.
void SipEdge::readReports()
{
    // One datagram per report: Kamailio's log lines can reach the pipe in pieces.
    while (m_reports->hasPendingDatagrams()) {
        const QByteArray data = m_reports->receiveDatagram().data();
        if (m_handler && data.startsWith("KQEV|"))
            m_handler(QString::fromUtf8(data.mid(5)).split(u'|'));
    }
}

// Runs kamcmd on Kamailio's ctl.sock with the command appended. It returns the merged output, or
// nullopt after a 10-second timeout, a crash or a nonzero exit.
std::optional<QString> SipEdge::control(const QStringList& command)
{
    QProcess kamcmd;
    kamcmd.setProcessChannelMode(QProcess::MergedChannels);
    kamcmd.start(QStringLiteral("kamcmd"),
                 QStringList{"-s", "unix:" + m_dir.filePath(QStringLiteral("ctl.sock"))} + command);
    const bool finished = kamcmd.waitForFinished(10000);
    const QString output = QString::fromLocal8Bit(kamcmd.readAll());
    if (!finished || kamcmd.exitStatus() != QProcess::NormalExit || kamcmd.exitCode() != 0) {
        m_error = QStringLiteral("kamcmd %1: %2").arg(command.join(u' '), output);
        return std::nullopt;
    }
    return output;
}

// m_routes always keeps the current entries, so the next writeConfig() includes them. It returns
// true without contacting Kamailio when nothing changes (removing an absent key, or setting the
// same value again) or when Kamailio is not running.
bool SipEdge::setRoute(const QString& key, const QString& value)
{
    if (value.isEmpty()) {
        if (!m_routes.remove(key))
            return true;
    } else {
        if (m_routes.value(key) == value)
            return true;
        m_routes.insert(key, value);
    }
    if (!running())
        return true;
    // Running, setRoute("dnd::200", "1") runs kamcmd htable.sets kq dnd::200 1; an empty value
    // runs htable.delete kq dnd::200.
    return (value.isEmpty() ? control({"htable.delete", "kq", key})
                            : control({"htable.sets", "kq", key, value}))
        .has_value();
}

bool SipEdge::endDialog(const QString& callId, const QString& fromTag, const QString& toTag)
{
    if (!running())
        return false;
    // Kamailio ends only a confirmed dialog (state 4), which it notes a moment after the ACK
    // went through. An ACK handled while another process was still at the 200 leaves it
    // answered but unconfirmed (state 3) for good: then it is marked confirmed by hand.
    static const QRegularExpression state(QStringLiteral("\\bstate:\\s*(\\d+)"));
    // Polls the dialog's state every 20 ms for up to one second. A failed query counts as no
    // state, and the polling goes on.
    const QDeadlineTimer deadline(1000);
    for (;;) {
        const QString dialog = control({"dlg.dlg_list", callId, fromTag}).value_or(QString());
        // Takes the first "state: N" in the listing; an empty result means no dialog was listed.
        const QString now = state.match(dialog).captured(1);
        if (now == QLatin1String("4"))
            break;
        if (deadline.hasExpired()) {
            // After the deadline only state 3 is changed by hand; any other state is left as it
            // is, and the ending is tried anyway.
            if (now == QLatin1String("3"))
                control({"dlg.set_state", callId, fromTag, toTag, "4"});
            break;
        }
        QThread::msleep(20);
    }
    return endInWorker(callId, fromTag, toTag);
}

// Sends a MESSAGE to kq-end on Kamailio's UDP port from a kernel-chosen loopback port. The Via
// carries that port with rport, so the answers come back to this socket. The config checks
// X-KQ-Key against m_endKey, finds the dialog by the three X-KQ headers, and answers 200, 404 or
// 500.
bool SipEdge::endInWorker(const QString& callId, const QString& fromTag, const QString& toTag)
{
    // Ended over the control socket, the BYEs go out from the control process while a worker
    // may already handle the answer to the first: that deletes the dialog and the second party
    // never gets its BYE. A request to the UDP worker has it send both.
    QUdpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    if (!socket.bind(QHostAddress::LocalHost, 0)) {
        m_error = QStringLiteral("no socket to reach Kamailio: ") + socket.errorString();
        return false;
    }
    // One random hex id serves as the branch suffix, the From tag and part of the Call-ID, so each
    // request is a new transaction.
    const QString id = QString::number(QRandomGenerator::global()->generate64(), 16);
    const QString request = QStringLiteral("MESSAGE sip:kq-end@%1:%2 SIP/2.0\r\n"
                                           "Via: SIP/2.0/UDP %1:%3;branch=z9hG4bK-kq%4;rport\r\n"
                                           "Max-Forwards: 5\r\n"
                                           "From: <sip:kq-edge@%1>;tag=%4\r\n"
                                           "To: <sip:kq-end@%1>\r\n"
                                           "Call-ID: kq-end-%4\r\n"
                                           "CSeq: 1 MESSAGE\r\n"
                                           "X-KQ-Key: %5\r\n"
                                           "X-KQ-Call-ID: %6\r\n"
                                           "X-KQ-From-Tag: %7\r\n"
                                           "X-KQ-To-Tag: %8\r\n"
                                           "Content-Length: 0\r\n\r\n")
                                .arg(host())
                                .arg(m_udp)
                                .arg(socket.localPort())
                                .arg(id, m_endKey, callId, fromTag, toTag);
    socket.writeDatagram(request.toUtf8(), QHostAddress::LocalHost, m_udp);
    static const QRegularExpression status(QStringLiteral("^SIP/2\\.0 (\\d{3})"));
    const QDeadlineTimer deadline(10000);
    // Waits up to 10 seconds in all: each wait gets only the time left.
    while (socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        const QString reply = QString::fromUtf8(socket.receiveDatagram().data());
        const QString code = status.match(reply).captured(1);
        // Datagrams with no status line, and provisional 1xx answers, are skipped while waiting
        // for the final answer.
        if (code.isEmpty() || code.startsWith(u'1'))
            continue;
        if (code == QLatin1String("200"))
            return true;
        // Keeps only the status line, e.g. "SIP/2.0 404 No Such Dialog".
        m_error = QStringLiteral("Kamailio did not end the dialog: ") + reply.section(u'\r', 0, 0);
        return false;
    }
    m_error = QStringLiteral("Kamailio did not answer the request to end the dialog");
    return false;
}

// Counts whole lines: for INVITE and alice it looks for "KQ INVITE alice\n", which "KQ INVITE
// alice2\n" does not contain.
int SipEdge::requestCount(const QString& method, const QString& user) const
{
    return static_cast<int>(log().count(("KQ " + method + ' ' + user + '\n').toUtf8()));
}

// Asks ul.lookup for the user's contacts. Standard output and standard error are kept apart here,
// so both are searched for the 404.
int SipEdge::contactCount(const QString& user)
{
    QProcess kamcmd;
    kamcmd.start(QStringLiteral("kamcmd"),
                 {"-s", "unix:" + m_dir.filePath(QStringLiteral("ctl.sock")), "ul.lookup",
                  "location", user});
    if (!kamcmd.waitForFinished(10000) || kamcmd.exitStatus() != QProcess::NormalExit) {
        m_error = QStringLiteral("kamcmd ul.lookup did not finish");
        return -1;
    }
    const QByteArray output = kamcmd.readAllStandardOutput();
    // A user without a contact is an error to Kamailio ("404: AOR not found").
    if (kamcmd.exitCode() != 0)
        return output.contains("404") || kamcmd.readAllStandardError().contains("404")
                   ? 0
                   : (m_error = QString::fromLocal8Bit(output), -1);
    // Each contact in the answer has one "Address:" line, so the count of those lines is the count
    // of registered contacts.
    return static_cast<int>(output.count("Address:"));
}

} // namespace kq::devpbx
