#pragma once

#include "telephony/WindowActions.h"

#include <QObject>
#include <QString>

class QQmlApplicationEngine;
class QQuickWindow;

namespace kq {

// The application's windows, known by their object names "main", "call" and "settings" among
// what the engine loaded (the call and settings windows once the main window made them). Everything
// that opens, closes or flashes a window goes through here.
class WindowController : public QObject, public WindowActions {
    Q_OBJECT
public:
    explicit WindowController(QQmlApplicationEngine& engine, QObject* parent = nullptr);

    static QString name(Window window);
    // The loaded window of that name; null while there is none.
    QQuickWindow* find(Window window) const;
    // That window, made now by the main window if it was not yet (the settings and call windows
    // are made on first use); null when there is no main window to make it.
    QQuickWindow* findOrCreate(Window window);

    void open(Window window) override;
    // Opens the settings window at one of its sections ("contacts").
    void openSettingsAt(const QString& section);
    void dismiss(Window window) override;
    bool isShown(Window window) const override;
    void alert() override;

private:
    // Whether any top-level window (not a tooltip or popup) is on screen.
    bool anyVisible() const;

    QQmlApplicationEngine& m_engine;
};

} // namespace kq
