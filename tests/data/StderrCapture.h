/*
 * Redirects file descriptor 2 into a non-blocking pipe for the object's lifetime and restores the
 * saved descriptor on destruction.
 */
#pragma once

#include <QByteArray>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

// Captures what the process writes to fd 2 while alive.
class StderrCapture {
public:
    StderrCapture()
    {
        int fds[2];
        QVERIFY2(::pipe2(fds, O_NONBLOCK) == 0, "pipe");
        m_read = fds[0];
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
    }
    ~StderrCapture()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        ::close(m_read);
    }
    QByteArray read()
    {
        QByteArray out;
        char buf[4096];
        ssize_t n;
        // The loop ends at end of data or once the empty pipe reports EAGAIN.
        while ((n = ::read(m_read, buf, sizeof buf)) > 0)
            out.append(buf, n);
        return out;
    }

private:
    int m_read = -1;
    int m_saved = -1;
};
