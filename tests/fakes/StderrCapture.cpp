#include "fakes/StderrCapture.h"

#include <fcntl.h>
#include <unistd.h>

namespace kq::fakes {

StderrCapture::StderrCapture()
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK) != 0)
        return;
    // A full pipe must not block the logger: a test reads often enough, and loses lines beyond
    // the pipe's buffer rather than hanging.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    m_read = fds[0];
    m_saved = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
}

StderrCapture::~StderrCapture()
{
    if (m_read < 0)
        return;
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    ::close(m_read);
}

QByteArray StderrCapture::read()
{
    QByteArray out;
    char buf[4096];
    ssize_t n;
    while (m_read >= 0 && (n = ::read(m_read, buf, sizeof buf)) > 0)
        out.append(buf, n);
    return out;
}

} // namespace kq::fakes
