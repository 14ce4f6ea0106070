// The controls style module: Qt Quick Controls' style set for the app (ControlsStyle.h), in a
// module of its own so that the app does not link Qt Quick Controls and load its libraries
// before the main window's first frame.
#include <QQuickStyle>
#include <QString>

extern "C" Q_DECL_EXPORT void kq_set_controls_style(const char* name)
{
    QQuickStyle::setStyle(QString::fromUtf8(name));
}
