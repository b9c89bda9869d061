#pragma once

#include <functional>

namespace zs {

// While it lives, an exit() called from anywhere in the program first runs `stop` (the
// orderly end: hot key released, index stopped within its bound) and then ends the
// process with the same status, without the static destructors. Qt's X11 platform
// calls exit(1) from inside the event loop when the X connection breaks, as at a logout
// where the display ends first; the static destructors would then free what the
// still-running index workers use. A normal return from main() is not touched: the
// guard is gone by then. One at a time; make it on the main thread, as late as
// possible before the event loop, since the hook runs only after the static
// destructors of objects first built after it.
class ExitInOrder {
public:
    explicit ExitInOrder(std::function<void()> stop);
    ~ExitInOrder();
    ExitInOrder(const ExitInOrder&) = delete;
    ExitInOrder& operator=(const ExitInOrder&) = delete;
};

} // namespace zs
