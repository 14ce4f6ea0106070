#include "WindowController.h"

#include "data/Log.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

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

void WindowController::open(Window window)
{
    QQuickWindow* found = find(window);
    if (!found) {
        log(QStringLiteral("app"), QStringLiteral("no %1 window to open").arg(name(window)));
        return;
    }
    found->show();
    found->raise();
    found->requestActivate();
}

void WindowController::dismiss(Window window)
{
    if (QQuickWindow* found = find(window))
        found->hide();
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
