#include "app/ControlsStyle.h"

#include "platform/LoadedModule.h"

namespace kq::controlsStyle {

void useBasic()
{
    // Without the module (a warning says why) Qt's own default style stays.
    [[maybe_unused]] static const bool set = [] {
        using SetStyle = void (*)(const char*);
        const auto setStyle = reinterpret_cast<SetStyle>(
            loadedModule::resolve(loadedModule::path(QStringLiteral("libkq_style.so")),
                                  "kq_set_controls_style", QStringLiteral("controls style")));
        if (setStyle)
            setStyle("Basic");
        return setStyle != nullptr;
    }();
}

} // namespace kq::controlsStyle
