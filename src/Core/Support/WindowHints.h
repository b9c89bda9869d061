#pragma once

#include <QtGlobal>

namespace zs {

// What a panel asks of the window manager beyond what Qt says: to be present on every
// desktop, and to be made the active window when the user called it up from elsewhere
// (a hot key or the tray), which focus-stealing prevention would otherwise refuse.
// Windows are named by their native id. Without a window manager that understands the
// request, each call does nothing.
class WindowHints {
public:
    virtual ~WindowHints() = default;
    virtual void showOnAllDesktops(quintptr windowId) = 0;
    virtual void requestActivation(quintptr windowId) = 0;
};

} // namespace zs
