#pragma once

#include "AppPreferences.h"
#include "Services.h"
#include "TrayController.h"
#include "TrayPanelModel.h"

#include <QQmlEngine>
#include <QtQml/qqml.h>

// The shell's objects as the app's QML sees them: the tray controller (handed to the panel
// window it makes), the panel's model (made by the panel window) and the app's preferences as
// a singleton of the object the application entry handed to Services.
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
    static kq::AppPreferences* create(QQmlEngine*, QJSEngine* js)
    {
        return ui::Services::hand(ui::Services::objects().preferences, js, "AppPreferences");
    }
};

// Made by the panel window, on the Phone and Session it gives it.
struct TrayPanelModelType {
    Q_GADGET
    QML_FOREIGN(kq::TrayPanelModel)
    QML_NAMED_ELEMENT(TrayPanelModel)
};

} // namespace kq::app
