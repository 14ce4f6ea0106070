#pragma once

#include "AppPreferences.h"
#include "TrayController.h"
#include "TrayPanelModel.h"

#include <QQmlEngine>
#include <QtQml/qqml.h>

// The shell's objects as the app's QML sees them: the tray controller (handed to the panel
// window it makes), the panel's model (made by the panel window) and the app's preferences as
// a singleton of the object main() built.
namespace kq::app {

struct TrayControllerType {
    Q_GADGET
    QML_FOREIGN(kq::TrayController)
    QML_NAMED_ELEMENT(TrayController)
    QML_UNCREATABLE("Made by the application")
};

struct AppPreferencesSingleton {
    Q_GADGET
    QML_FOREIGN(kq::AppPreferences)
    QML_SINGLETON
    QML_NAMED_ELEMENT(AppPreferences)
public:
    // Set by main() before the first engine loads; the engine never owns it.
    static inline kq::AppPreferences* instance = nullptr;
    static kq::AppPreferences* create(QQmlEngine*, QJSEngine*)
    {
        QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
        return instance;
    }
};

// Made by the panel window, on the Phone and Session it gives it.
struct TrayPanelModelType {
    Q_GADGET
    QML_FOREIGN(kq::TrayPanelModel)
    QML_NAMED_ELEMENT(TrayPanelModel)
};

} // namespace kq::app
