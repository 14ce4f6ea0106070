// What the benchmarks load into the release app (through LD_PRELOAD; see AppUnderBench.h), so
// that they time the binary users run while the binary carries nothing for them. It reaches the
// app only as any Qt program can be reached from outside: through its windows, their QML
// objects and the singletons of Palvox.Services, by name.
//
// Standard output, one line each, times in ns of CLOCK_MONOTONIC beside the main thread's CPU
// time in ns:
//   first-frame <ns> <cpu>            the main window's first frame
//   phase <name> <ns> <cpu>           content-made (the window's content), screens-made (the
//                                     signed-in screens), lists-frame (the frame showing them),
//                                     set-up-finished (the session's set-up)
//   signed-in-frame <ns> <cpu>        the first frame after the set-up finished
// Commands on standard input, one a line, each answered by one line:
//   section <id>      shows that section of the main window, as the sidebar does; "done <line>"
//                     once drawn
//   settings open     opens the settings window, as the main window's menu does; likewise
//   settings close    closes it, as its close button does
//   memory            "memory <malloc in use> <malloc mapped> <malloc free> <malloc arenas>",
//                     bytes (arenas: what malloc's arenas span, in use or free)
//   key <key>         one key pressed and released in the item that has the main window's
//                     focus (a character, or Backspace, Escape, Return, Tab, Space); "done
//                     <line>" once drawn
//   focus <name>      gives the focus to the main window's item of that object name
//   reload directory  loads the directory again, as the directory screen's reload does; "done
//                     <line>" once the answer is in and drawn
//   merge             merges the two calls into a conference, as the call window's Merge does
//   voicemail play <id>
//                     plays that message of the voicemail screen, as its row's play button
//                     does; "event voicemail playing <ns>" and "event voicemail stopped <ns>"
//                     follow
//   picture <file>    the settings' profile picture from that file, as when the file chooser
//                     picked it: "done <line>" once the crop sheet shows it
//   picture use       the crop sheet's "Use": "done <line>" once it has closed
//   dial <number>     dials as the keypad's and the directory's calls do, through the phone
//                     ("done <line>")
//   answer, hangup    as the call window's buttons do ("done <line>"; "failed <line>" without
//                     a call window)
//   watch             from now on, "event call <status> <ns>" whenever the active call
//                     changes (status: none, Calling, Ringing, Incoming, Connected), "event
//                     registration <kind> <ns>" whenever the registration does (Failed, Off,
//                     Registering, Registered) and "event frame call <ns>" for each frame of the
//                     call window; both states are told at once too; "event presence <ns>"
//                     whenever the live presence changes and "event frame main <ns>" for the
//                     main window's next frame after it
//
// The hooks take themselves out of the environment as they load: the helper programs the app
// starts are measured as users run them, without the hooks.
//   stall start       starts timing the main thread's stretches away from its event loop
//   stall stop        "stall <longest ms> <busy ms> <cpu ms> <ns>": the longest stretch between
//                     two returns to the event loop's poll since "stall start", all of them
//                     together, the main thread's CPU time meanwhile, and when the longest began
//                     (to find it in a profile)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <glib.h>

#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <unistd.h>
#include <utility>

namespace {

// Before main and before any thread: the app's helper programs do not inherit the hooks.
[[gnu::constructor]] void leaveEnvironment()
{
    unsetenv("LD_PRELOAD");
}

long long nanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void answer(const QByteArray& text)
{
    std::fputs(text.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One line with the time and the main thread's CPU time now, both taken here (the benchmark
// may read the line late).
void timedLine(const char* line)
{
    std::printf("%s %lld %lld\n", line, nanoseconds(CLOCK_MONOTONIC),
                nanoseconds(CLOCK_THREAD_CPUTIME_ID));
    std::fflush(stdout);
}

// The main thread's stretches away from the event loop: from each return of the loop's poll to
// its next call. Timed only between "stall start" and "stall stop"; the main thread alone polls
// the default context.
struct Stretches {
    GPollFunc poll = nullptr;
    bool timing = false;
    long long returned = 0; // the last poll's return, ns
    long long longest = 0;
    long long longestAt = 0; // when the longest began, ns
    long long busy = 0;
    long long startCpu = 0;
};

Stretches& stretches()
{
    static Stretches kept;
    return kept;
}

gint timedPoll(GPollFD* fds, guint count, gint timeout)
{
    Stretches& s = stretches();
    // Another thread that polls the default context is not the main thread's event loop.
    if (gettid() != getpid())
        return s.poll(fds, count, timeout);
    if (s.timing && s.returned > 0) {
        const long long away = nanoseconds(CLOCK_MONOTONIC) - s.returned;
        if (away > s.longest) {
            s.longest = away;
            s.longestAt = s.returned;
        }
        s.busy += away;
    }
    const gint result = s.poll(fds, count, timeout);
    s.returned = nanoseconds(CLOCK_MONOTONIC);
    return result;
}

// "event <text> <ns>", the time taken now.
void tellEvent(const QByteArray& text)
{
    answer("event " + text + ' ' + QByteArray::number(nanoseconds(CLOCK_MONOTONIC)));
}

// The key of the enum property `name` of a gadget held in `value` ("Connected").
QByteArray gadgetKey(const QVariant& value, const char* name)
{
    const QMetaObject* meta = value.metaType().metaObject();
    const QMetaProperty property =
        meta ? meta->property(meta->indexOfProperty(name)) : QMetaProperty();
    if (!property.isEnumType())
        return "unknown";
    return property.enumerator().valueToKey(property.readOnGadget(value.data()).toInt());
}

// A Palvox.Services singleton ("Phone", "Session") of the engine that made `window`.
QObject* service(QQuickWindow* window, const char* name)
{
    QQmlEngine* engine = window ? qmlEngine(window) : nullptr;
    const int type = qmlTypeId("Palvox.Services", 1, 0, name);
    return engine && type >= 0 ? engine->singletonInstance<QObject*>(type) : nullptr;
}

// The key of an enum property's value ("SignedIn"), empty when it has none.
QByteArray enumKey(const QObject* object, const char* name)
{
    const QMetaObject* meta = object->metaObject();
    const QMetaProperty property = meta->property(meta->indexOfProperty(name));
    if (!property.isEnumType())
        return {};
    return property.enumerator().valueToKey(property.read(object).toInt());
}

QQuickWindow* topLevel(const QString& name)
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->objectName() == name)
            return qobject_cast<QQuickWindow*>(window);
    return nullptr;
}

class Hooks : public QObject {
    Q_OBJECT
public:
    explicit Hooks(QObject* parent) : QObject(parent)
    {
        QCoreApplication::instance()->installEventFilter(this);
        m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_input, &QSocketNotifier::activated, this, &Hooks::readInput);
        Stretches& s = stretches();
        if (!s.poll) {
            s.poll = g_main_context_get_poll_func(g_main_context_default());
            g_main_context_set_poll_func(g_main_context_default(), timedPoll);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The main window, as soon as it has a surface: before it draws, and before the app
        // connects to its frames; once watching, the call window as it gets one.
        if (event->type() != QEvent::PlatformSurface)
            return false;
        auto* window = qobject_cast<QQuickWindow*>(watched);
        if (window && !m_main && window->objectName() == "main") {
            attach(window);
            QCoreApplication::instance()->removeEventFilter(this);
        } else if (window && !m_callWindow && window->objectName() == "call") {
            m_callWindow = window;
            connect(window, &QQuickWindow::frameSwapped, this, [] { tellEvent("frame call"); });
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return false;
    }

private slots:
    void contentShown()
    {
        if (std::exchange(m_contentShown, true))
            return;
        timedLine("phase content-made");
        m_session = service(m_main, "Session");
        if (!m_session)
            return;
        // The app's own handlers of the state (QML bindings come before any connection) have
        // made the signed-in screens when this one runs.
        connect(m_session, SIGNAL(stateChanged()), this, SLOT(sessionState()));
        connect(m_session, SIGNAL(setUpFinished()), this, SLOT(setUpFinished()));
        sessionState();
    }
    void sessionState()
    {
        if (m_screensMade || !m_session || enumKey(m_session, "state") != "SignedIn")
            return;
        m_screensMade = true;
        timedLine("phase screens-made");
        nextFrame(m_main, [] { timedLine("phase lists-frame"); });
    }
    void setUpFinished()
    {
        disconnect(m_session, SIGNAL(setUpFinished()), this, SLOT(setUpFinished()));
        timedLine("phase set-up-finished");
        nextFrame(m_main, [] { timedLine("signed-in-frame"); });
        m_main->update();
    }
    void activeCallChanged()
    {
        if (!m_phone)
            return;
        tellEvent("call " + (m_phone->property("hasActiveCall").toBool()
                                 ? gadgetKey(m_phone->property("activeCall"), "status")
                                 : QByteArray("none")));
    }
    void directoryLoading()
    {
        if (!m_directory || m_directory->property("loading").toBool())
            return;
        disconnect(m_directory, SIGNAL(loadingChanged()), this, SLOT(directoryLoading()));
        m_directory = nullptr;
        answerAfterFrame("reload directory", m_main);
    }
    void voicemailPlaying()
    {
        auto* player = sender();
        tellEvent(player && player->property("playing").toBool() ? "voicemail playing"
                                                                 : "voicemail stopped");
    }
    void presenceChanged()
    {
        tellEvent("presence");
        if (std::exchange(m_presenceFramePending, true))
            return;
        nextFrame(m_main, [this] {
            m_presenceFramePending = false;
            tellEvent("frame main");
        });
    }
    void registrationChanged()
    {
        if (m_phone)
            tellEvent("registration " + gadgetKey(m_phone->property("registration"), "kind"));
    }

private:
    void attach(QQuickWindow* window)
    {
        m_main = window;
        nextFrame(window, [] { timedLine("first-frame"); });
        // The start-up shows the window's content once the first frame is drawn.
        const QMetaObject* meta = window->metaObject();
        const int shown = meta->indexOfProperty("contentShown");
        if (shown >= 0 && meta->property(shown).hasNotifySignal())
            connect(window, meta->property(shown).notifySignal(), this,
                    metaObject()->method(metaObject()->indexOfSlot("contentShown()")));
    }

    template <class F> void nextFrame(QQuickWindow* window, F&& told)
    {
        connect(window, &QQuickWindow::frameSwapped, this, std::forward<F>(told),
                Qt::SingleShotConnection);
    }

    void readInput()
    {
        char buffer[512];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            // The benchmark went away: nothing more will come.
            m_input->setEnabled(false);
            return;
        }
        m_pending.append(buffer, count);
        qsizetype end = 0;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            if (!line.isEmpty())
                run(line);
        }
    }

    void run(const QByteArray& line)
    {
        if (line.startsWith("section ")) {
            auto* layout = m_main ? m_main->findChild<QQuickItem*>("signedInLayout") : nullptr;
            QObject* view = layout ? layout->property("view").value<QObject*>() : nullptr;
            // The sidebar's rows call the root view's choose(), which shows and keeps the section.
            if (!view || !QMetaObject::invokeMethod(view, "choose",
                                                    Q_ARG(QString, QString::fromUtf8(line.mid(8)))))
                return answer("failed " + line);
            answerAfterFrame(line, m_main);
        } else if (line == "settings open") {
            if (!m_main || !QMetaObject::invokeMethod(m_main, "openSettings"))
                return answer("failed " + line);
            answerAfterFrame(line, topLevel(QStringLiteral("settings")));
        } else if (line == "settings close") {
            if (QQuickWindow* settings = topLevel(QStringLiteral("settings")))
                settings->close();
            answerAfterFrame(line, nullptr);
        } else if (line == "memory") {
            const struct mallinfo2 info = mallinfo2();
            answer(QByteArray("memory ") + QByteArray::number(qulonglong(info.uordblks)) + ' ' +
                   QByteArray::number(qulonglong(info.hblkhd)) + ' ' +
                   QByteArray::number(qulonglong(info.fordblks)) + ' ' +
                   QByteArray::number(qulonglong(info.arena)));
        } else if (line.startsWith("focus ")) {
            auto* item =
                m_main ? m_main->findChild<QQuickItem*>(QString::fromUtf8(line.mid(6))) : nullptr;
            if (!item)
                return answer("failed " + line);
            item->forceActiveFocus();
            answerAfterFrame(line, m_main);
        } else if (line.startsWith("key ")) {
            if (!pressKey(line.mid(4)))
                return answer("failed " + line);
            answerAfterFrame(line, m_main);
        } else if (line.startsWith("dial ")) {
            QObject* phone = service(m_main, "Phone");
            if (!phone || !QMetaObject::invokeMethod(
                              phone, "dial", Q_ARG(QString, QString::fromUtf8(line.mid(5)))))
                return answer("failed " + line);
            answer("done " + line);
        } else if (line == "reload directory") {
            QObject* session = service(m_main, "Session");
            QObject* store = session ? session->property("directory").value<QObject*>() : nullptr;
            if (!store || !QMetaObject::invokeMethod(store, "reload"))
                return answer("failed " + line);
            m_directory = store;
            connect(store, SIGNAL(loadingChanged()), this, SLOT(directoryLoading()),
                    Qt::UniqueConnection);
            directoryLoading();
        } else if (line == "merge") {
            QObject* session = service(m_main, "Session");
            QObject* calls = session ? session->property("calls").value<QObject*>() : nullptr;
            if (!calls || !QMetaObject::invokeMethod(calls, "requestMerge"))
                return answer("failed " + line);
            answer("done " + line);
        } else if (line.startsWith("voicemail play ")) {
            QObject* actions = m_main ? m_main->findChild<QObject*>("actions") : nullptr;
            QObject* player = actions ? actions->property("player").value<QObject*>() : nullptr;
            if (!player)
                return answer("failed " + line);
            // Before playing: a file downloaded before plays at once.
            connect(player, SIGNAL(playingChanged()), this, SLOT(voicemailPlaying()),
                    Qt::UniqueConnection);
            if (!QMetaObject::invokeMethod(actions, "play",
                                           Q_ARG(QString, QString::fromUtf8(line.mid(15)))))
                return answer("failed " + line);
            answer("done " + line);
        } else if (line.startsWith("picture ") && line != "picture use") {
            QQuickWindow* settings = topLevel(QStringLiteral("settings"));
            QObject* loader = settings ? ofClass(settings, "kq::PictureLoader") : nullptr;
            if (!loader || !QMetaObject::invokeMethod(
                               loader, "load",
                               Q_ARG(QUrl, QUrl::fromLocalFile(QString::fromUtf8(line.mid(8))))))
                return answer("failed " + line);
            whenShown(line, settings, "use");
        } else if (line == "picture use") {
            QQuickWindow* settings = topLevel(QStringLiteral("settings"));
            QObject* use = settings ? settings->findChild<QObject*>("use") : nullptr;
            QObject* view = use;
            while (view && view->metaObject()->indexOfMethod("use()") < 0)
                view = view->parent();
            if (!view || !QMetaObject::invokeMethod(view, "use"))
                return answer("failed " + line);
            answerAfterFrame(line, settings);
        } else if (line == "answer" || line == "hangup") {
            QQuickWindow* window = topLevel(QStringLiteral("call"));
            QObject* view = window ? window->property("view").value<QObject*>() : nullptr;
            if (!view || !QMetaObject::invokeMethod(view, line == "answer" ? "answer" : "hangUp"))
                return answer("failed " + line);
            answer("done " + line);
        } else if (line == "watch") {
            m_phone = service(m_main, "Phone");
            if (!m_phone)
                return answer("failed " + line);
            connect(m_phone, SIGNAL(activeCallChanged()), this, SLOT(activeCallChanged()),
                    Qt::UniqueConnection);
            connect(m_phone, SIGNAL(registrationStateChanged()), this, SLOT(registrationChanged()),
                    Qt::UniqueConnection);
            if (QObject* live = service(m_main, "Live"))
                connect(live, SIGNAL(presenceChanged()), this, SLOT(presenceChanged()),
                        Qt::UniqueConnection);
            // The call window's frames from when it is made (its first call's).
            if (!m_callWindow)
                QCoreApplication::instance()->installEventFilter(this);
            answer("done " + line);
            registrationChanged();
            activeCallChanged();
        } else if (line == "stall start") {
            Stretches& s = stretches();
            s.longest = 0;
            s.busy = 0;
            s.startCpu = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
            s.timing = true;
            answer("done " + line);
        } else if (line == "stall stop") {
            Stretches& s = stretches();
            s.timing = false;
            // This stretch so far counts too: the command came in it.
            const long long away = nanoseconds(CLOCK_MONOTONIC) - s.returned;
            if (away > s.longest) {
                s.longest = away;
                s.longestAt = s.returned;
            }
            s.busy += away;
            answer(QByteArray("stall ") + QByteArray::number(double(s.longest) / 1e6, 'f', 3) +
                   ' ' + QByteArray::number(double(s.busy) / 1e6, 'f', 3) + ' ' +
                   QByteArray::number(
                       double(nanoseconds(CLOCK_THREAD_CPUTIME_ID) - s.startCpu) / 1e6, 'f', 3) +
                   ' ' + QByteArray::number(s.longestAt));
        } else {
            answer("failed " + line);
        }
    }

    // A key pressed and released where the main window's focus is, as the window delivers a
    // key from the keyboard.
    bool pressKey(const QByteArray& name)
    {
        QQuickItem* target = m_main ? m_main->activeFocusItem() : nullptr;
        if (!target)
            return false;
        int key = 0;
        QString text;
        if (name == "Backspace")
            key = Qt::Key_Backspace;
        else if (name == "Escape")
            key = Qt::Key_Escape;
        else if (name == "Return")
            key = Qt::Key_Return;
        else if (name == "Tab")
            key = Qt::Key_Tab;
        else if (name == "Space") {
            key = Qt::Key_Space;
            text = QStringLiteral(" ");
        } else if (const QString typed = QString::fromUtf8(name); typed.size() == 1) {
            text = typed;
            key = typed.at(0).toUpper().unicode();
        } else {
            return false;
        }
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(m_main, &event);
        }
        return true;
    }

    // The first object below `root` of a class (its C++ name).
    static QObject* ofClass(QObject* root, const char* className)
    {
        for (QObject* child : root->findChildren<QObject*>())
            if (qstrcmp(child->metaObject()->className(), className) == 0)
                return child;
        return nullptr;
    }

    // Answers once an object of that name shows in `window` (10 s at most).
    void whenShown(const QByteArray& line, QQuickWindow* window, const QString& name)
    {
        auto* timer = new QTimer(this);
        auto* waited = new QElapsedTimer;
        waited->start();
        connect(timer, &QTimer::timeout, this, [=, this, window = QPointer<QQuickWindow>(window)] {
            auto* item = window ? window->findChild<QQuickItem*>(name) : nullptr;
            const bool shown = item && item->isVisible();
            if (!shown && waited->elapsed() < 10000)
                return;
            timer->deleteLater();
            delete waited;
            if (shown)
                answerAfterFrame(line, window);
            else
                answer("failed " + line);
        });
        timer->start(20);
    }

    // Answers once the window has drawn the change (or right away when there is none to draw).
    void answerAfterFrame(const QByteArray& line, QQuickWindow* window)
    {
        const QByteArray text = "done " + line;
        if (!window || !window->isVisible()) {
            // Deferred, so whatever the command queued has run first.
            QTimer::singleShot(0, this, [text] { answer(text); });
            return;
        }
        nextFrame(window, [text] { answer(text); });
        window->update();
    }

    QSocketNotifier* m_input = nullptr;
    QByteArray m_pending;
    QPointer<QQuickWindow> m_main;
    QPointer<QQuickWindow> m_callWindow;
    QPointer<QObject> m_session;
    QPointer<QObject> m_phone;
    QPointer<QObject> m_directory; // reloading
    bool m_contentShown = false;
    bool m_presenceFramePending = false;
    bool m_screensMade = false;
};

void install()
{
    new Hooks(QCoreApplication::instance());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)

#include "AppHooks.moc"
