#pragma once

#include <QString>
#include <QWindow>

namespace kq::xFocus {

// Who holds the X server's keyboard focus, as the tray panel asks when it loses it.
enum class Holder {
    // No window a person sees: none, the root (or the root under the pointer), the window
    // manager's check window (where it parks the focus when it has nothing to give it), or a
    // window no longer on screen.
    Nobody,
    // The panel itself, or the frame the window manager put round it.
    Own,
    // Another window on screen, the app's or another program's.
    Other,
};

struct Answer {
    Holder holder = Holder::Other;
    // The window with the focus, and the one the window manager calls active, named for the
    // log ("0x1a00007 'palvox KQ'").
    QString focus;
    QString active;
};

// Asked of the X server for the window `own`; off X11 another window holds it, unnamed.
Answer ask(WId own);

} // namespace kq::xFocus
