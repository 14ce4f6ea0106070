#include "app/ControlsStyle.h"

#include <QtGlobal>

namespace kq::controlsStyle {

void useBasic()
{
    // Over a style the desktop's environment names, as QQuickStyle::setStyle() would be.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
}

} // namespace kq::controlsStyle
