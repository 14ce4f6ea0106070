/*
 * Support for the live-feed tests. LogCapture keeps what the process writes to stderr and picks
 * out lines by category. FakeProvider feeds Live connections from a coroutine that counts its
 * calls, can wait on a Gate and can throw.
 */
#include "LiveTestSupport.h"

#include <QCoro/QCoroSignal>

#include <unistd.h>

namespace kq::test {

LogCapture::~LogCapture()
{
    // Drains whatever the capture still holds into the buffer before the capture lets go of
    // stderr.
    messages();
    // The lines still reach the test's output, after the capture has let go of stderr.
    m_capture.reset();
    // The buffered bytes go back to the real stderr; the write's result is ignored.
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, m_buffer.constData(), m_buffer.size());
}

QStringList LogCapture::messages(const QString& category)
{
    // Each call adds only the newly read bytes, so every call sees every line so far; with
    // category "live", the line "12:00 [live] connected" gives "connected".
    m_buffer.append(m_capture->read());
    const QString marker = QStringLiteral(" [") + category + QStringLiteral("] ");
    QStringList out;
    for (const QString& line : QString::fromUtf8(m_buffer).split(QLatin1Char('\n'))) {
        const auto at = line.indexOf(marker);
        if (at >= 0)
            out.append(line.mid(at + marker.size()));
    }
    return out;
}

namespace {

QCoro::Task<Live::Connection> provide(FakeProvider* fake, std::chrono::seconds validity)
{
    fake->validity.append(validity);
    // n is taken before the gate wait, so tokens follow call order even when answers come back in
    // another order.
    const int n = fake->calls++;
    if (fake->gate)
        co_await qCoro(fake->gate, &Gate::opened);
    ++fake->answered;
    if (fake->failing)
        throw std::runtime_error("provider down");
    co_return Live::Connection{fake->url, QStringLiteral("token-%1").arg(n + 1), fake->expiry(n)};
}

} // namespace

Live::ConnectionProvider FakeProvider::provider()
{
    return [this](std::chrono::seconds validity) { return provide(this, validity); };
}

} // namespace kq::test
