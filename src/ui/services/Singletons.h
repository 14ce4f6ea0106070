/*
 * Registers Phone, PhoneContacts, CallWindows and Live as QML singletons whose factories return
 * the objects installed in Services, kept under C++ ownership so that an engine never deletes
 * them.
 */
#pragma once

#include "Services.h"
#include "live/Live.h"
#include "telephony/CallWindows.h"
#include "telephony/Phone.h"
#include "telephony/PhoneContacts.h"

#include <QtQml/qqml.h>

class QQmlEngine;

// The domain objects as QML singletons: each resolves to the object the application entry
// installed in Services, never to a copy an engine makes.
namespace kq::ui {

struct PhoneSingleton {
    Q_GADGET
    QML_FOREIGN(kq::Phone)
    QML_SINGLETON
    QML_NAMED_ELEMENT(Phone)
public:
    // Reads the installed pointer when the engine first asks for the singleton, so
    // Services::install must have run by then; otherwise the singleton is null and a warning names
    // it.
    static kq::Phone* create(QQmlEngine*, QJSEngine* js)
    {
        return Services::hand(Services::objects().phone, js, "Phone");
    }
};

struct PhoneContactsSingleton {
    Q_GADGET
    QML_FOREIGN(kq::PhoneContacts)
    QML_SINGLETON
    QML_NAMED_ELEMENT(PhoneContacts)
public:
    static kq::PhoneContacts* create(QQmlEngine*, QJSEngine* js)
    {
        return Services::hand(Services::objects().phoneContacts, js, "PhoneContacts");
    }
};

struct CallWindowsSingleton {
    Q_GADGET
    QML_FOREIGN(kq::CallWindows)
    QML_SINGLETON
    QML_NAMED_ELEMENT(CallWindows)
public:
    static kq::CallWindows* create(QQmlEngine*, QJSEngine* js)
    {
        return Services::hand(Services::objects().callWindows, js, "CallWindows");
    }
};

struct LiveSingleton {
    Q_GADGET
    QML_FOREIGN(kq::Live)
    QML_SINGLETON
    QML_NAMED_ELEMENT(Live)
public:
    static kq::Live* create(QQmlEngine*, QJSEngine* js)
    {
        // The name passed here is only what the warning about a missing object prints.
        return Services::hand(Services::objects().live, js, "Live");
    }
};

} // namespace kq::ui
