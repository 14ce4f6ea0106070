/*
 * Runs a dbus-daemon child process on a unix socket inside a temporary folder, configured as a
 * session bus whose policy lets any client own any name and send to any destination. The
 * constructor only fixes the address; start() writes the configuration, launches the daemon and
 * waits until it prints its address; the destructor kills it.
 */
#include "fakes/PrivateBus.h"

#include <QDeadlineTimer>
#include <QFile>

namespace kq {

// m_dir is declared before m_address, so the folder exists when the address is built from it.
PrivateBus::PrivateBus()
    : m_address(QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus")))
{}

PrivateBus::~PrivateBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

bool PrivateBus::start(const QString& serviceDir)
{
    // A service started under the sanitizers takes its time to take its name.
    const QString services =
        serviceDir.isEmpty()
            ? QString()
            : QStringLiteral("<servicedir>%1</servicedir>"
                             "<limit name=\"service_start_timeout\">120000</limit>")
                  .arg(serviceDir);
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                "Configuration 1.0//EN\" "
                                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                                "<busconfig><type>session</type><listen>%1</listen>%2"
                                "<policy context=\"default\"><allow send_destination=\"*\" "
                                "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                "<allow own=\"*\"/></policy></busconfig>")
                     .arg(m_address, services)
                     .toUtf8());
    config.close();
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments({QStringLiteral("--config-file=") + config.fileName(),
                           QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1")});
    m_daemon.start();
    if (!m_daemon.waitForStarted())
        return false;
    // The daemon prints its address once it listens.
    const QDeadlineTimer deadline(10000);
    while (!m_daemon.canReadLine()) {
        // A wait that times out, or a daemon that exits without printing a full line, ends the
        // start with false.
        if (deadline.hasExpired() || !m_daemon.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return true;
}

QString PrivateBus::errorOutput()
{
    // readAllStandardError empties the process buffer, so output is collected here to return
    // everything seen since start.
    m_errorOutput += m_daemon.readAllStandardError();
    return QString::fromUtf8(m_errorOutput);
}

} // namespace kq
