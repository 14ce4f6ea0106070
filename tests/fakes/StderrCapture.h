#pragma once

#include <QByteArray>

namespace kq::fakes {

// Captures what the process writes to standard error (the log's own line) while alive.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written since the last read.
    QByteArray read();

private:
    int m_read = -1;
    int m_saved = -1;
};

} // namespace kq::fakes
