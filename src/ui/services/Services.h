#pragma once

class QJSEngine;
class QObject;

namespace kq {
class CallWindows;
class Live;
class Phone;
class PhoneContacts;
} // namespace kq

namespace kq::ui {

class ColleagueExport;

// The app-wide objects QML reaches as the singletons of Palvox.Services. The application entry
// builds them, hands them over once before the first engine loads, and keeps them alive (and
// owned) for as long as any engine runs.
//
// Adding an object (the session, say): a pointer member here, a QML_FOREIGN singleton in
// Singletons.h whose create() returns Services::hand(Services::objects().<member>, js), and the
// application entry fills the member.
class Services {
public:
    struct Objects {
        Phone* phone = nullptr;
        PhoneContacts* phoneContacts = nullptr;
        ColleagueExport* colleagueContacts = nullptr;
        CallWindows* callWindows = nullptr;
        Live* live = nullptr;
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
