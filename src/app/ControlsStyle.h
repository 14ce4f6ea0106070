#pragma once

namespace kq::controlsStyle {

// Qt Quick Controls' style, which the QML that imports QtQuick.Controls rather than a style of
// its own (Qt's fallback file dialog) takes: the Basic style, as the app's controls import it.
// Set through Qt Quick Controls' environment variable, read when Qt Quick Controls first loads,
// so that the app needs none of its libraries before then (the signed-in window on Recents
// loads none). Called once, before the application object and any other thread exist.
void useBasic();

} // namespace kq::controlsStyle
