#include "WindowController.h"

#include "AppDelegate.h"
#include "data/Log.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <algorithm>
#include <utility>

namespace kq {

WindowController::WindowController(QQmlApplicationEngine& engine, QObject* parent)
    : QObject(parent), m_engine(engine)
{}

QString WindowController::name(Window window)
{
    switch (window) {
    case Window::Main:
        return QStringLiteral("main");
    case Window::Call:
        return QStringLiteral("call");
    case Window::Settings:
        break;
    }
    return QStringLiteral("settings");
}

QQuickWindow* WindowController::find(Window window) const
{
    QObject* root = mainRoot();
    if (window == Window::Main || !root)
        return qobject_cast<QQuickWindow*>(root);
    // The main window names the others once they are made: a call window still being made is
    // not there yet (shown then, it would hide itself again as its making completes).
    const char* const property = window == Window::Call ? "callWindow" : "settingsWindow";
    return qobject_cast<QQuickWindow*>(root->property(property).value<QObject*>());
}

QObject* WindowController::mainRoot() const
{
    for (QObject* root : m_engine.rootObjects())
        if (root->objectName() == name(Window::Main))
            return root;
    return nullptr;
}

QQuickWindow* WindowController::findOrCreate(Window window)
{
    if (QQuickWindow* found = find(window))
        return found;
    // The main window makes the others the first time they are asked for.
    if (QObject* root = mainRoot())
        QMetaObject::invokeMethod(root, "createWindow", Q_ARG(QString, name(window)));
    return find(window);
}

bool WindowController::makeCallWindowLater()
{
    QObject* root = mainRoot();
    if (!root)
        return false;
    connect(root, SIGNAL(windowMade(QString)), this, SLOT(windowMade(QString)),
            Qt::UniqueConnection);
    return QMetaObject::invokeMethod(root, "makeLater", Q_ARG(QString, name(Window::Call)));
}

void WindowController::windowMade(const QString& made)
{
    if (made != name(Window::Call) || !std::exchange(m_callWanted, false))
        return;
    open(Window::Call);
    if (std::exchange(m_callAlert, false))
        alert();
}

void WindowController::open(Window window)
{
    if (window == Window::Call && !find(window) && makeCallWindowLater()) {
        m_callWanted = true;
        return;
    }
    QQuickWindow* found = findOrCreate(window);
    if (!found) {
        log(QStringLiteral("app"), QStringLiteral("no %1 window to open").arg(name(window)));
        return;
    }
    // The call window opens in its corner every time, placed before it is mapped: the window
    // manager takes the place it asks for then. (Where it was left is not to be trusted: the
    // user may have dragged it, and a window resized just as it was mapped has been seen to
    // take itself to lie at 0,0.)
    if (window == Window::Call && !found->isVisible())
        QMetaObject::invokeMethod(found, "place");
    found->show();
    found->raise();
    found->requestActivate();
}

void WindowController::openSettingsAt(const QString& section)
{
    if (QQuickWindow* found = findOrCreate(Window::Settings))
        found->setProperty("section", section);
    open(Window::Settings);
}

void WindowController::dismiss(Window window)
{
    // A call window still being made stays hidden once made; the rest is as if it had shown.
    const bool wanted = window == Window::Call && std::exchange(m_callWanted, false);
    if (window == Window::Call)
        m_callAlert = false;
    QQuickWindow* found = find(window);
    if (!found && !wanted)
        return;
    if (found)
        found->hide();
    // A call that ended is no reason to quit. When nothing keeps the app in the tray and the
    // user had closed the main window, the main window comes back, so the app leaves only when
    // the user closes the last window. (The delegate decides that, not Qt's own flag, which it
    // turns off.)
    const bool quits = !m_delegate || m_delegate->shouldQuitAfterLastWindowClosed();
    if (window == Window::Call && quits && !anyVisible())
        open(Window::Main);
}

bool WindowController::isShown(Window window) const
{
    // A call window still being made shows as soon as it is made.
    if (window == Window::Call && m_callWanted)
        return true;
    const QQuickWindow* found = find(window);
    return found && found->isVisible() && found->visibility() != QWindow::Minimized;
}

bool WindowController::anyVisible() const
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWindow* window) {
        return window->isVisible() && window->type() != Qt::ToolTip && window->type() != Qt::Popup;
    });
}

void WindowController::alert()
{
    // The call window still being made asks once it shows.
    if (m_callWanted) {
        m_callAlert = true;
        return;
    }
    QQuickWindow* found = find(Window::Call);
    if (!found)
        found = find(Window::Main);
    if (found)
        found->alert(0);
}

} // namespace kq
