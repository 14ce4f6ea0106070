#pragma once

// What the adapters over GLib libraries (the Secret Service, Evolution Data Server) share: a
// GObject reference that unrefs itself and a GError that frees itself.
//
// GIO names a struct member "signals", which Qt defines as a keyword: a file that includes GIO
// (directly or through libsecret or libebook) does so between
//     #pragma push_macro("signals")
//     #undef signals
//     ... #pragma pop_macro("signals")
#include <glib-object.h>

#include <QString>

#include <memory>

namespace kq::glib {

struct ObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using Ref = std::unique_ptr<T, ObjectUnref>;

// Collects a GError and frees it, so early returns cannot leak one. out() may be handed to
// one call after another: each starts from no error.
class Error {
public:
    Error() = default;
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    ~Error() { g_clear_error(&m_error); }

    GError** out()
    {
        g_clear_error(&m_error);
        return &m_error;
    }
    explicit operator bool() const { return m_error != nullptr; }
    QString text() const { return m_error ? QString::fromUtf8(m_error->message) : QString(); }
    bool is(GQuark domain, int code) const { return g_error_matches(m_error, domain, code); }

private:
    GError* m_error = nullptr;
};

} // namespace kq::glib
