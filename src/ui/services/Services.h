#pragma once

class QJSEngine;
class QObject;

namespace kq {
class AppPreferences;
class CallWindows;
class Live;
class Phone;
class PhoneContacts;
class PictureSource;
class Session;
class Theme;
} // namespace kq

namespace kq::ui {

class ColleagueExport;

// Everything app-wide that the views reach, in one place: the domain objects QML sees as the
// singletons of Palvox.Services, and the theme, the avatar tiles' picture source and the app's
// own preferences. The application entry (or a test's set-up) builds them, hands them over once
// before the first engine loads, and keeps them alive (and owned) for as long as any engine runs.
// Nothing else holds them for the views.
//
// Adding an object (the session, say): a pointer member here, a QML_FOREIGN singleton in
// Singletons.h whose create() returns Services::hand(Services::objects().<member>, js), and the
// application entry fills the member. The theme's, the preferences' and the pictures' users live
// in the modules above this one and read their member the same way.
class Services {
public:
    struct Objects {
        Phone* phone = nullptr;
        PhoneContacts* phoneContacts = nullptr;
        ColleagueExport* colleagueContacts = nullptr;
        CallWindows* callWindows = nullptr;
        Live* live = nullptr;
        Session* session = nullptr;
        // The palette and fonts every view (and the tray icon) follows.
        Theme* theme = nullptr;
        // Where avatar tiles get server pictures; none: tiles show initials.
        PictureSource* pictures = nullptr;
        // The app's own settings section (the tray, opening at login); only the app's own
        // module names its type.
        AppPreferences* preferences = nullptr;
    };

    static void install(const Objects& objects);
    static const Objects& objects();

    // What a singleton's create() returns: the installed object with C++ ownership, so an engine
    // going away never deletes it. Null (and a warning) when the app did not install it.
    template <class T> static T* hand(T* object, QJSEngine* engine, const char* name)
    {
        keepOwnership(object, engine, name);
        return object;
    }

private:
    static void keepOwnership(QObject* object, QJSEngine* engine, const char* name);
};

} // namespace kq::ui
