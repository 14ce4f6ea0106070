/*
 * Keeps the one installed Objects set that the singleton factories read, and pins each object it
 * hands out to C++ ownership.
 */
#include "Services.h"

#include <QJSEngine>
#include <QObject>
#include <QtDebug>

namespace kq::ui {

namespace {
Services::Objects g_objects;
}

void Services::install(const Objects& objects)
{
    g_objects = objects;
}

const Services::Objects& Services::objects()
{
    return g_objects;
}

void Services::keepOwnership(QObject* object, QJSEngine*, const char* name)
{
    if (!object) {
        // With nothing to pin, hand() returns the null pointer.
        qWarning("Palvox.Services: %s was not installed by the application", name);
        return;
    }
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
}

} // namespace kq::ui
