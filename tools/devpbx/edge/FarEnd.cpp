/*
 * Runs baresip as a child process in a temporary directory, writing its config and accounts files
 * so that its accounts register at the edge's UDP port, and drives it over a ctrl_tcp connection
 * that carries netstrings. start() must come first: it picks loopback ports, launches baresip,
 * connects the control socket and waits until every account is registered. readControl() splits
 * the incoming stream into events and responses, which command() matches by token and waitEvent()
 * marks as taken, so waitEvent hands out each event once. stop(), pause() and resume() signal the
 * process by its PID, and output() collects its console output across calls.
 */
#include "FarEnd.h"

#include "SipEdge.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QtEndian>

#include <algorithm>

#include <signal.h>
#include <sys/prctl.h>

namespace kq::devpbx {

FarEnd::FarEnd(QList<Account> accounts, quint16 edgeUdpPort, int toneHz)
    : m_accounts(std::move(accounts)), m_edgePort(edgeUdpPort), m_toneHz(toneHz)
{
    m_control.setProxy(QNetworkProxy::NoProxy);
    // The waitForReadyRead calls in command() and waitEvent() emit readyRead as well, so the
    // buffers also fill while those loops wait.
    QObject::connect(&m_control, &QTcpSocket::readyRead, [this] { readControl(); });
}

FarEnd::~FarEnd()
{
    // The process is ended while m_dir still exists; m_dir is declared before m_process, so it is
    // destroyed after it.
    stop();
}

bool FarEnd::start()
{
    const QString home = m_dir.filePath("home");
    const QString conf = m_dir.filePath("conf");
    QDir().mkpath(home);
    QDir().mkpath(conf);
    QDir().mkpath(m_dir.filePath("rec"));
    // baresip listens for TLS one port above its UDP/TCP port: both must be free.
    quint16 sipPort = 0;
    // A candidate below 65535 leaves room for the TLS port. For example, with 40000 the loop
    // checks that 40001 can be listened on; `next` closes that port again at the end of each
    // attempt.
    for (int attempt = 0; attempt < 20 && sipPort == 0; ++attempt) {
        const quint16 candidate = freeLoopbackPort(true);
        QTcpServer next;
        next.setProxy(QNetworkProxy::NoProxy);
        if (candidate != 0 && candidate < 65535 &&
            next.listen(QHostAddress::LocalHost, candidate + 1))
            sipPort = candidate;
    }
    m_controlPort = freeLoopbackPort(false);
    QFile config(conf + "/config");
    config.open(QIODevice::WriteOnly);
    // Playback and alerts go to an aubridge device named kq-nowhere, the microphone is ausine at
    // m_toneHz, and snd_path points at the rec directory that decodedRecordings() lists.
    config.write(
        QStringLiteral("poll_method epoll\n"
                       "sip_listen 127.0.0.1:%1\n"
                       "net_interface 127.0.0.1\n"
                       "audio_player aubridge,kq-nowhere\n"
                       "audio_source ausine,%2\n"
                       "audio_alert aubridge,kq-nowhere\n"
                       "ausrc_srate 48000\nausrc_channels 2\n"
                       "module_path /usr/lib/baresip/modules\n"
                       "module g711.so\nmodule ausine.so\nmodule aubridge.so\n"
                       "module sndfile.so\nmodule srtp.so\n"
                       "module_app account.so\nmodule_app menu.so\nmodule_app ctrl_tcp.so\n"
                       "ctrl_tcp_listen 127.0.0.1:%3\n"
                       "snd_path %4\n"
                       "rtp_stats yes\nrtcp_mux no\n")
            .arg(sipPort)
            .arg(m_toneHz)
            .arg(m_controlPort)
            .arg(m_dir.filePath("rec"))
            .toUtf8());
    config.close();
    QFile accounts(conf + "/accounts");
    accounts.open(QIODevice::WriteOnly);
    for (const Account& a : m_accounts) {
        accounts.write(
            QStringLiteral("<sip:%1@127.0.0.1>;auth_pass=%2;outbound=\"sip:127.0.0.1:%3;"
                           "transport=udp\";regint=600;answermode=%4%5;audio_codecs=PCMU,PCMA\n")
                .arg(a.user, a.password)
                .arg(m_edgePort)
                .arg(a.autoAnswer ? "auto" : "manual", a.srtp ? ";mediaenc=srtp-mand" : "")
                .toUtf8());
    }
    accounts.close();

    // A fresh QProcess for each start; stop() resets it, and after that pause() and resume() do
    // nothing.
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    // Its media and DNS sockets bound to loopback, not to every address (see LoopbackBind.c).
    env.insert("LD_PRELOAD", QStringLiteral(KQ_LOOPBACK_BIND));
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes or is killed by its timeout must not leave the peer running; KILL,
    // since a paused baresip would hold a TERM until it is continued.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Line-buffered, so its console output can be read while it runs.
    m_process->start(QStringLiteral("stdbuf"), {"-oL", "baresip", "-f", conf, "-v"});
    // stdin stays open (and empty): baresip spins on a closed console.
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("baresip did not start");
        return false;
    }
    // One 30-second budget covers both the control connection and the registrations below.
    const QDeadlineTimer deadline(30000);
    // Each round fails early with the console output if baresip has exited. Otherwise it tries to
    // connect for 200 ms, aborting a failed attempt so the socket can retry, then gives baresip 50
    // ms to write output.
    while (!deadline.hasExpired() && m_control.state() != QAbstractSocket::ConnectedState) {
        if (m_process->state() != QProcess::Running) {
            m_error = QStringLiteral("baresip ended: ") + QString::fromLocal8Bit(output());
            return false;
        }
        m_control.connectToHost(QHostAddress::LocalHost, m_controlPort);
        if (!m_control.waitForConnected(200))
            m_control.abort();
        m_process->waitForReadyRead(50);
    }
    // An account may register before the control connection is up, its event lost with it:
    // the registration list answers for those.
    qsizetype registered = 0;
    // Each REGISTER_OK event counts one account. A round without one asks reginfo instead, and the
    // deadline is checked only after that.
    while (registered < m_accounts.size()) {
        if (!waitEvent(QStringLiteral("REGISTER_OK"), 200).isEmpty()) {
            ++registered;
            continue;
        }
        // One line per account, "OK" (in colour) once it is registered.
        const QString list = command(QStringLiteral("reginfo")).value("data").toString();
        // \b keeps "OK" from matching inside a longer word; the loop ends once at least as many
        // lines read OK as there are accounts.
        if (list.count(QRegularExpression(QStringLiteral("OK\\b"))) >= m_accounts.size())
            break;
        if (deadline.hasExpired()) {
            m_error =
                QStringLiteral("baresip did not register: ") + QString::fromLocal8Bit(output());
            return false;
        }
    }
    return true;
}

void FarEnd::stop()
{
    // The control socket is aborted even when no process was started.
    m_control.abort();
    if (!m_process)
        return;
    // Drains the pipe before the signals, so output written before the kill is kept.
    output();
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_process->processId()), SIGTERM);
        ::kill(static_cast<pid_t>(m_process->processId()), SIGCONT); // a paused one too
        // The process gets 5 seconds to end after TERM, then KILL and another 5 seconds.
        if (!m_process->waitForFinished(5000)) {
            ::kill(static_cast<pid_t>(m_process->processId()), SIGKILL);
            m_process->waitForFinished(5000);
        }
    }
    // What arrived after the last drain is added, so output() keeps returning the whole log after
    // the reset.
    m_output += m_process->readAll();
    m_process.reset();
}

void FarEnd::pause()
{
    // Signals only a running process; otherwise it does nothing.
    if (m_process && m_process->state() == QProcess::Running)
        ::kill(static_cast<pid_t>(m_process->processId()), SIGSTOP);
}

void FarEnd::resume()
{
    if (m_process && m_process->state() == QProcess::Running)
        ::kill(static_cast<pid_t>(m_process->processId()), SIGCONT);
}

QList<QHostAddress> FarEnd::udpAddresses() const
{
    QList<QHostAddress> addresses;
    if (!m_process || m_process->processId() <= 0)
        return addresses;
    // Reads through /proc of baresip's PID, so only sockets of that process count.
    const QString proc = QStringLiteral("/proc/%1").arg(m_process->processId());
    QSet<QByteArray> inodes;
    for (const QFileInfo& fd : QDir(proc + "/fd").entryInfoList(QDir::System | QDir::Files)) {
        const QString target = fd.symLinkTarget().section(u'/', -1);
        // A link target such as "socket:[12345]" gives the inode "12345".
        if (target.startsWith(QLatin1String("socket:[")))
            inodes.insert(target.mid(8).chopped(1).toLatin1());
    }
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode",
    // the address in hexadecimal as the kernel holds it (each 32-bit word in host order).
    for (const char* table : {"/net/udp", "/net/udp6"}) {
        QFile file(proc + QLatin1String(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Skips the header line.
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // Column 9 is the inode; lines of other processes' sockets are skipped.
            if (fields.size() < 10 || !inodes.contains(fields.at(9)))
                continue;
            // The port after the colon is dropped. For example, "0100007F" decodes to bytes 01 00
            // 00 7F, and reversing the word gives 7F 00 00 01, which is 127.0.0.1.
            const QByteArray hex = fields.at(1).split(':').value(0);
            QByteArray raw = QByteArray::fromHex(hex);
            for (qsizetype word = 0; word + 4 <= raw.size(); word += 4)
                std::reverse(raw.begin() + word, raw.begin() + word + 4);
            // 4 bytes make an IPv4 address and 16 bytes an IPv6 one; any other length is skipped.
            if (raw.size() == 4)
                addresses.append(QHostAddress(qFromBigEndian<quint32>(raw.constData())));
            else if (raw.size() == 16)
                addresses.append(QHostAddress(reinterpret_cast<const quint8*>(raw.constData())));
        }
    }
    return addresses;
}

QByteArray FarEnd::output() const
{
    // const, because m_output is mutable.
    if (m_process) {
        // Output waits in the pipe until someone reads it; QProcess reads only when asked.
        while (m_process->waitForReadyRead(0))
            ;
        m_output += m_process->readAll();
    }
    return m_output;
}

void FarEnd::readControl()
{
    m_buffer += m_control.readAll();
    // Netstrings: "<length>:<json>,".
    for (;;) {
        const qsizetype colon = m_buffer.indexOf(':');
        // No colon yet, or an empty length: the function waits for more data.
        if (colon <= 0)
            return;
        bool ok = false;
        const qsizetype length = m_buffer.left(colon).toLongLong(&ok);
        // A length that is not a number makes the stream unreadable, so everything buffered is
        // dropped.
        if (!ok) {
            m_buffer.clear();
            return;
        }
        // For example, "5:hello," has colon 1 and length 5, so it needs 8 bytes; a shorter buffer
        // waits for the rest.
        if (m_buffer.size() < colon + 1 + length + 1)
            return;
        const QByteArray json = m_buffer.mid(colon + 1, length);
        m_buffer.remove(0, colon + 1 + length + 1);
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        // Objects that are neither events nor responses are dropped.
        if (object.value("event").toBool())
            m_events.append(object);
        else if (object.value("response").toBool())
            m_responses.append(object);
    }
}

QJsonObject FarEnd::command(const QString& name, const QString& params)
{
    // Tokens are numbered from 1 and are unique per FarEnd, so a response is matched to its own
    // request.
    const QString token = QString::number(++m_token);
    QJsonObject request{{"command", name}, {"params", params}, {"token", token}};
    const QByteArray json = QJsonDocument(request).toJson(QJsonDocument::Compact);
    m_control.write(QByteArray::number(json.size()) + ':' + json + ',');
    m_control.flush();
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        for (qsizetype i = 0; i < m_responses.size(); ++i) {
            if (m_responses[i].value("token").toString() == token)
                return m_responses.takeAt(i);
        }
        m_control.waitForReadyRead(50);
        QCoreApplication::processEvents();
    }
    // Returns an empty object after 10 seconds without the matching response.
    return {};
}

QJsonObject FarEnd::waitEvent(const QString& type, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (qsizetype i = 0; i < m_events.size(); ++i) {
            // The first untaken event of this type, in order of arrival, is returned.
            if (m_events[i].value("type").toString() == type &&
                !m_events[i].value("kq_taken").toBool()) {
                // The mark is written into the stored event, so events() shows kq_taken too.
                m_events[i].insert("kq_taken", true);
                return m_events[i];
            }
        }
        if (deadline.hasExpired())
            return {};
        // If nothing arrives within 20 ms, the event loop runs for up to 20 ms.
        if (!m_control.waitForReadyRead(20))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

QStringList FarEnd::decodedRecordings() const
{
    QDir dir(m_dir.filePath("rec"));
    QStringList files;
    // The list is sorted by file name.
    for (const QString& f : dir.entryList({"*-dec.wav"}, QDir::Files, QDir::Name))
        files << dir.filePath(f);
    return files;
}

} // namespace kq::devpbx
