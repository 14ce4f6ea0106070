#pragma once

#include <QByteArray>
#include <QObject>

class QQuickWindow;
class QSocketNotifier;

namespace kq {

class WindowController;

// Lets the start-up benchmark walk the running app as a user would, one line on standard input
// at a time, and answers each on standard output once it is drawn ("done <line>"):
//   section <id>     shows that section of the main window, as the sidebar does
//   settings open    opens the settings window
//   settings close   closes it, as its close button does
//   memory           answers "memory <malloc in use> <malloc mapped> <malloc free>" in bytes
// Made only when PALVOX_KQ_BENCH_COMMANDS is set; the app never reads its input otherwise.
class BenchCommands : public QObject {
    Q_OBJECT
public:
    explicit BenchCommands(WindowController& windows, QObject* parent = nullptr);

private:
    void readInput();
    void run(const QByteArray& line);
    // Answers once the window has drawn the change (or right away when there is none to draw).
    void answerAfterFrame(const QByteArray& line, QQuickWindow* window);

    WindowController& m_windows;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
};

} // namespace kq
