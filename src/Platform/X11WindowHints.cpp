#include "Platform/X11WindowHints.h"

#include <cstdlib>
#include <cstring>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

namespace zs {

namespace {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    return xcb_setup_roots_iterator(setup).data->root;
}

// A client message to the root window, as EWMH asks window-manager requests to be sent.
void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, uint32_t d0, uint32_t d1,
                uint32_t d2)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    xcb_send_event(c, 0, rootOf(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

std::unique_ptr<WindowHints> X11WindowHints::create()
{
    if (connection() == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<WindowHints>(new X11WindowHints);
}

void X11WindowHints::showOnAllDesktops(quintptr windowId)
{
    xcb_connection_t* c = connection();
    if (c == nullptr || windowId == 0) {
        return;
    }
    const auto window = static_cast<xcb_window_t>(windowId);
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    const uint32_t all = 0xFFFFFFFF;
    // The property for a window manager that reads it at mapping, the message for one
    // that already manages the window.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &all);
    sendToRoot(c, window, desktop, all, 2, 0);
    xcb_flush(c);
}

void X11WindowHints::requestActivation(quintptr windowId)
{
    xcb_connection_t* c = connection();
    if (c == nullptr || windowId == 0) {
        return;
    }
    // Source 2: a pager-like request, which window managers honour even when the
    // program had no recent user input of its own (the hot key was pressed elsewhere).
    sendToRoot(c, static_cast<xcb_window_t>(windowId), atom(c, "_NET_ACTIVE_WINDOW"), 2,
               XCB_CURRENT_TIME, 0);
    xcb_flush(c);
}

} // namespace zs
