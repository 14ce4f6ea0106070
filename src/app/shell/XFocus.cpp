/*
 * Reports who holds the X server's keyboard focus relative to a given window, and names the
 * focused and active windows for the log. ask() takes the xcb connection from Qt's X11 interface,
 * reads the input focus and the root's _NET_ACTIVE_WINDOW, then holder() classifies the focus and
 * name() formats each window. Every xcb reply is wrapped by owned(), so it is freed on each return
 * path. Off X11, or when the focus query fails, a default Answer comes back.
 */
#include "XFocus.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace kq::xFocus {

namespace {

// An xcb reply, freed with free().
template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;
// A null reply is wrapped too; callers test the pointer before reading it.
template <typename Reply> Owned<Reply> owned(Reply* reply)
{
    return Owned<Reply>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // With only_if_exists set, an atom the server never interned comes back as XCB_ATOM_NONE
    // instead of being created, and the callers treat that as no property.
    const auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, true, uint16_t(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The first window that `property` of `window` names, or none.
xcb_window_t windowProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE)
        return XCB_NONE;
    // Asks for one 32-bit item of type WINDOW; a property that is missing or of another type
    // yields fewer than 4 bytes, hence none.
    const auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, property, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    return reply && xcb_get_property_value_length(reply.get()) >= 4
               ? *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()))
               : xcb_window_t(XCB_NONE);
}

QString textProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                     xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE)
        return {};
    const auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, property, type, 0, 256), nullptr));
    if (!reply)
        return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

QString name(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root)
{
    if (window == XCB_NONE)
        return QStringLiteral("none");
    if (window == XCB_INPUT_FOCUS_POINTER_ROOT)
        return QStringLiteral("the root under the pointer");
    if (window == root)
        return QStringLiteral("the root window");
    // The UTF-8 _NET_WM_NAME is preferred; the legacy WM_NAME is read only when that is empty or
    // absent.
    QString title = textProperty(connection, window, atom(connection, "_NET_WM_NAME"),
                                 atom(connection, "UTF8_STRING"));
    if (title.isEmpty())
        title = textProperty(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    // A window with no title still gets its hex id, e.g. "0x1a00007 ''".
    return QStringLiteral("0x%1 '%2'").arg(window, 0, 16).arg(title);
}

// Whether `window` is `own` or one of its ancestors below the root (the window manager's frame).
bool ownOrFrame(xcb_connection_t* connection, xcb_window_t window, xcb_window_t own)
{
    // Climbs from `own` through its parents and stops before the root, so the root never matches.
    // With the focus on frame F, where F is the parent of `own` and the root is F's parent: `own`
    // does not match, F is not the root, then F matches.
    for (xcb_window_t at = own; at != XCB_NONE;) {
        if (at == window)
            return true;
        const auto tree =
            owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, at), nullptr));
        if (!tree || tree->parent == tree->root)
            return false;
        at = tree->parent;
    }
    return false;
}

Holder holder(xcb_connection_t* connection, xcb_window_t focus, xcb_window_t own, xcb_window_t root)
{
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == root)
        return Holder::Nobody;
    if (focus == windowProperty(connection, root, atom(connection, "_NET_SUPPORTING_WM_CHECK")))
        return Holder::Nobody;
    if (ownOrFrame(connection, focus, own))
        return Holder::Own;
    const auto attributes = owned(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, focus), nullptr));
    // A window that keeps the focus after being unmapped counts as nobody.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return Holder::Nobody;
    return Holder::Other;
}

} // namespace

Answer ask(WId own)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    const auto focusReply = kq::xFocus::owned(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focusReply)
        return {};
    const xcb_window_t focus = focusReply->focus;
    // Only the first screen's root is used.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_window_t active =
        windowProperty(connection, root, atom(connection, "_NET_ACTIVE_WINDOW"));
    return {holder(connection, focus, xcb_window_t(own), root), name(connection, focus, root),
            name(connection, active, root)};
}

} // namespace kq::xFocus
