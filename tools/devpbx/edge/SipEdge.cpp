#include "SipEdge.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace kq::devpbx {

namespace {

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

quint16 freeLoopbackPort(bool udpToo)
{
    // The port is free now but only taken later by a child process. Drawn from the kernel's
    // ephemeral range, it could meanwhile become the source port of some connection or the
    // port-0 listener of another test running in parallel; below that range only another
    // fixture's random draw can take it.
    static const quint16 ceiling = [] {
        QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
        const int low = range.open(QIODevice::ReadOnly)
                            ? QString::fromLatin1(range.readAll()).split(u'\t').value(0).toInt()
                            : 0;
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
        if (udp.bind(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

SipEdge::SipEdge(QList<User> users) : m_users(std::move(users)) {}

SipEdge::~SipEdge()
{
    stop();
}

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

    QString passwords;
    for (const User& u : m_users)
        passwords += QStringLiteral("    if ($fU == %1) $var(pw) = %2;\n")
                         .arg(quoted(u.name), quoted(u.password));
    QString routes;
    for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it)
        routes += QStringLiteral("    $sht(kq=>%1) = %2;\n").arg(it.key(), quoted(it.value()));

    QString cfg = QStringLiteral(R"KQ(#!KAMAILIO
debug=2
log_stderror=yes
fork=yes
children=2
tcp_children=2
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
mpath="/usr/lib/x86_64-linux-gnu/kamailio/modules/"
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
modparam("ctl", "binrpc", "unix:%4ctl.sock")

event_route[htable:mod-init] {
    $var(none) = 0;
%6}

request_route {
    xlog("L_NOTICE", "KQ $rm $fU\n");
    if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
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
        if (t_check_trans()) { xlog("L_NOTICE", "KQEV|cancel|$ci\n"); t_relay(); }
        exit;
    }
    t_check_trans();
    if (is_method("REGISTER|INVITE|REFER|SUBSCRIBE|MESSAGE")) { route(AUTH); }
    if (is_method("REGISTER")) {
        force_rport();
        fix_nated_register();
        if (!save("location")) { sl_reply_error(); exit; }
        reg_fetch_contacts("location", "$fu", "reg");
        xlog("L_NOTICE", "KQEV|register|$fU|$ulc(reg=>count)|$ulc(reg=>expires)\n");
        exit;
    }
    if (is_method("SUBSCRIBE")) { record_route(); }
    if (is_method("INVITE")) {
        record_route();
        dlg_manage();
        xlog("L_NOTICE", "KQEV|invite|$ci|$fU|$rU|$ft|$fn\n");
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
            xlog("L_NOTICE", "KQEV|final|$ci|486\n");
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
    xlog("L_NOTICE", "KQEV|forward|$ci|$var(to)|$var(why)\n");
    $avp(forwarded) = 1;
    $rU = $var(to);
}

route[DELIVER] {
    if (!lookup("location")) {
        $var(code) = 404;
        if ($sht(kq=>known::$rU) != $null) { $var(code) = 480; }
        if (is_method("INVITE")) { xlog("L_NOTICE", "KQEV|final|$ci|$var(code)\n"); }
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
        xlog("L_NOTICE", "KQEV|final|$ci|480\n");
        t_reply("480", "Temporarily Unavailable");
        exit;
    }
    xlog("L_NOTICE", "KQEV|final|$ci|$var(code)\n");
}

route[REPORT_DIALOG] {
    if (is_method("BYE")) { xlog("L_NOTICE", "KQEV|bye|$ci|$fU\n"); }
    if (is_method("REFER")) { xlog("L_NOTICE", "KQEV|refer|$ci|$fU|$hdr(Refer-To)\n"); }
    if (is_method("INVITE")) {
        if (search_body("a=(sendonly|inactive)")) { xlog("L_NOTICE", "KQEV|hold|$ci|$fU\n"); }
        else { xlog("L_NOTICE", "KQEV|resume|$ci|$fU\n"); }
    }
}

onreply_route {
    if (proto == TCP || proto == TLS) { add_contact_alias(); }
    if (is_method("INVITE") && status =~ "^(18[0-9]|2[0-9][0-9])$") {
        xlog("L_NOTICE", "KQEV|reply|$ci|$rs|$tt\n");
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
                      .arg(d, passwords, routes);
    QFile file(d + "kamailio.cfg");
    file.open(QIODevice::WriteOnly);
    file.write(cfg.toUtf8());
}

void SipEdge::setPorts(quint16 udpTcp, quint16 tls)
{
    m_udp = udpTcp;
    m_tcp = udpTcp;
    m_tls = tls;
}

bool SipEdge::start()
{
    if (running())
        return true;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!QFile::exists(caFile()) && !makeCertificates())
        return false;
    // Ports drawn here are free only until Kamailio binds them; one taken meanwhile by
    // someone else means a new draw, not a failed test. A restart keeps its ports, and so do
    // ports given by the owner.
    const bool freshPorts = m_udp == 0;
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
        m_udp = 0;
    }
}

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
    m_process->start(QStringLiteral("kamailio"),
                     {"-f", m_dir.filePath("kamailio.cfg"), "-DD", "-E", "-m", "64", "-M", "8",
                      "-Y", m_dir.path(), "-P", m_dir.filePath("kamailio.pid"), "-w",
                      m_dir.path()});
    QObject::connect(m_process.get(), &QProcess::readyRead, [this] { readOutput(); });
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("kamailio did not start: ") + m_process->errorString();
        return false;
    }
    // Up when the TLS port accepts connections (it opens last).
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running) {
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
    m_error = QStringLiteral("kamailio did not open its ports: ") + QString::fromLocal8Bit(log());
    stop();
    return false;
}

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
    while (!portsFree() && !deadline.hasExpired())
        QThread::msleep(10);
}

bool SipEdge::restart()
{
    kill();
    return start();
}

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
    const QByteArray bytes = m_process->readAll();
    m_log += bytes;
    if (!m_handler)
        return;
    m_partialLine += bytes;
    qsizetype end = 0;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        const QByteArray line = m_partialLine.left(end);
        m_partialLine.remove(0, end + 1);
        const qsizetype at = line.indexOf("KQEV|");
        if (at >= 0)
            m_handler(QString::fromUtf8(line.mid(at + 5)).split(u'|'));
    }
}

bool SipEdge::control(const QStringList& command)
{
    QProcess kamcmd;
    kamcmd.setProcessChannelMode(QProcess::MergedChannels);
    kamcmd.start(QStringLiteral("kamcmd"),
                 QStringList{"-s", "unix:" + m_dir.filePath(QStringLiteral("ctl.sock"))} + command);
    if (!kamcmd.waitForFinished(10000) || kamcmd.exitStatus() != QProcess::NormalExit ||
        kamcmd.exitCode() != 0) {
        m_error = QStringLiteral("kamcmd %1: %2")
                      .arg(command.join(u' '), QString::fromLocal8Bit(kamcmd.readAll()));
        return false;
    }
    return true;
}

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
    return value.isEmpty() ? control({"htable.delete", "kq", key})
                           : control({"htable.sets", "kq", key, value});
}

bool SipEdge::endDialog(const QString& callId, const QString& fromTag, const QString& toTag)
{
    return running() && control({"dlg.terminate_dlg", callId, fromTag, toTag});
}

int SipEdge::requestCount(const QString& method, const QString& user) const
{
    return static_cast<int>(log().count(("KQ " + method + ' ' + user + '\n').toUtf8()));
}

} // namespace kq::devpbx
