/*
 * Reads commands from standard input without blocking the event loop, runs each one against the
 * app's windows and writes one answer line per command to standard output. readInput gathers
 * partial reads in m_pending and passes each complete line to run. run picks the command by its
 * text. It answers failures and "memory" at once. The other commands answer through
 * answerAfterFrame, which waits for the next swapped frame of a visible window, or else for the
 * next turn of the event loop.
 */
#include "BenchCommands.h"

#include "WindowController.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace kq {

namespace {

// Flushes after every line, so the reader gets the answer at once even when stdout is a
// block-buffered pipe.
void answer(const QByteArray& text)
{
    std::fputs(text.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

BenchCommands::BenchCommands(WindowController& windows, QObject* parent)
    : QObject(parent), m_windows(windows)
{
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &BenchCommands::readInput);
}

void BenchCommands::readInput()
{
    char buffer[512];
    // Takes at most 512 bytes per read, so one command can arrive split across several reads;
    // m_pending joins the pieces.
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        // The benchmark went away: nothing more will come.
        m_notifier->setEnabled(false);
        return;
    }
    m_pending.append(buffer, count);
    qsizetype end = 0;
    // For example, "memory\nsett" answers memory and keeps "sett" until the rest of that line
    // arrives.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        // Trimming also strips a trailing carriage return, and blank lines are skipped.
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        if (!line.isEmpty())
            run(line);
    }
}

void BenchCommands::run(const QByteArray& line)
{
    using Window = WindowController::Window;
    // mid(8) drops the eight characters of "section ", so "section x" passes "x" to choose().
    if (line.startsWith("section ")) {
        QQuickWindow* main = m_windows.find(Window::Main);
        // The signed-in layout exists once signed in, in an area of the root view.
        auto* layout =
            main ? main->findChild<QQuickItem*>(QStringLiteral("signedInLayout")) : nullptr;
        QQuickItem* area = layout ? layout->parentItem() : nullptr;
        // The sidebar's rows call the root view's choose(), which shows and keeps the section.
        if (!area || !QMetaObject::invokeMethod(area->parentItem(), "choose",
                                                Q_ARG(QString, QString::fromUtf8(line.mid(8))))) {
            answer("failed " + line);
            return;
        }
        answerAfterFrame(line, main);
    } else if (line == "settings open") {
        m_windows.open(Window::Settings);
        answerAfterFrame(line, m_windows.find(Window::Settings));
    } else if (line == "settings close") {
        if (QQuickWindow* settings = m_windows.find(Window::Settings))
            settings->close();
        answerAfterFrame(line, nullptr);
    } else if (line == "memory") {
        // In glibc, uordblks is the bytes in use, hblkhd the bytes in separately mapped blocks and
        // fordblks the free bytes.
        const struct mallinfo2 info = mallinfo2();
        answer(QByteArray("memory ") + QByteArray::number(qulonglong(info.uordblks)) + ' ' +
               QByteArray::number(qulonglong(info.hblkhd)) + ' ' +
               QByteArray::number(qulonglong(info.fordblks)));
    } else {
        answer("failed " + line);
    }
}

void BenchCommands::answerAfterFrame(const QByteArray& line, QQuickWindow* window)
{
    const QByteArray text = "done " + line;
    // "settings close" passes no window, so it answers on the deferred path. A single-shot
    // connection answers once and then disconnects. update() asks for that frame even when nothing
    // else changed.
    if (!window || !window->isVisible()) {
        // Deferred, so whatever the command queued has run first.
        QTimer::singleShot(0, this, [text] { answer(text); });
        return;
    }
    connect(
        window, &QQuickWindow::frameSwapped, this, [text] { answer(text); },
        Qt::SingleShotConnection);
    window->update();
}

} // namespace kq
