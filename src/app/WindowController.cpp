#include "WindowController.h"

#include "AppDelegate.h"
#include "data/Log.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <algorithm>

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
    const QString wanted = name(window);
    for (QObject* root : m_engine.rootObjects()) {
        if (auto* top = qobject_cast<QQuickWindow*>(root); top && top->objectName() == wanted)
            return top;
        if (auto* inner = root->findChild<QQuickWindow*>(wanted))
            return inner;
    }
    return nullptr;
}

QQuickWindow* WindowController::findOrCreate(Window window)
{
    if (QQuickWindow* found = find(window))
        return found;
    // The main window makes the others the first time they are asked for.
    for (QObject* root : m_engine.rootObjects())
        if (root->objectName() == name(Window::Main))
            QMetaObject::invokeMethod(root, "createWindow", Q_ARG(QString, name(window)));
    return find(window);
}

void WindowController::open(Window window)
{
    QQuickWindow* found = findOrCreate(window);
    if (!found) {
        log(QStringLiteral("app"), QStringLiteral("no %1 window to open").arg(name(window)));
        return;
    }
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
    QQuickWindow* found = find(window);
    if (!found)
        return;
    found->hide();
    // A call that ended is no reason to quit. When nothing keeps the app in the tray and the
    // user had closed the main window, the main window comes back, so the app leaves only when
    // the user closes the last window. (The delegate decides that, not Qt's own flag, which it
    // turns off.)
    if (window == Window::Call && AppDelegate::shouldQuitAfterLastWindowClosed() && !anyVisible())
        open(Window::Main);
}

bool WindowController::isShown(Window window) const
{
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
    QQuickWindow* found = find(Window::Call);
    if (!found)
        found = find(Window::Main);
    if (found)
        found->alert(0);
}

} // namespace kq
