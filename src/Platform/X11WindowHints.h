#pragma once

#include "Core/Support/WindowHints.h"

#include <memory>

namespace zs {

// The EWMH form of the window hints (_NET_WM_DESKTOP, _NET_ACTIVE_WINDOW), sent over the
// application's own X connection. Made only when the program runs on xcb; create() gives
// null elsewhere (Wayland, offscreen).
class X11WindowHints : public WindowHints {
public:
    static std::unique_ptr<WindowHints> create();

    void showOnAllDesktops(quintptr windowId) override;
    void requestActivation(quintptr windowId) override;

private:
    X11WindowHints() = default;
};

} // namespace zs
