#pragma once

namespace kq {

// What the telephony layer asks of the application's windows. The app's window controller
// implements it and owns the windows and their names.
class WindowActions {
public:
    enum class Window { Main, Call, Settings };

    virtual ~WindowActions() = default;
    // Shows the window (creating it if needed) and brings it to the front.
    virtual void open(Window window) = 0;
    virtual void dismiss(Window window) = 0;
    // Whether the window is on screen (open and not minimised).
    virtual bool isShown(Window window) const = 0;
    // Asks the desktop for the user's attention for the call window.
    virtual void alert() = 0;
};

} // namespace kq
