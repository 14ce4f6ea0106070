#pragma once

namespace kq::controlsStyle {

// Qt Quick Controls' style, which the QML that imports QtQuick.Controls rather than a style of
// its own (Qt's fallback file dialog) takes: the Basic style, as the app's controls import it.
// Set through a module, libkq_style.so (ControlsStyleModule.cpp), so that Qt Quick Controls'
// libraries are loaded with the window's content rather than before its first frame. Called
// before any such QML is read; once is enough. Main thread.
void useBasic();

} // namespace kq::controlsStyle
