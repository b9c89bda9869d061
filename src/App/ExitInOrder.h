#pragma once

#include <functional>

namespace zs {

// While it lives, the ways the process can end from under the event loop first run
// `stop` (the orderly end: hot key released, index stopped within its bound) and then
// end the process without the static destructors: an exit() called from anywhere, and
// Qt's warning that the X connection broke, which Qt follows with exit(1) (as at a
// logout where the display ends first). Run as exit() runs, the static destructors would
// free what the still-running index workers use, and the warning comes before any of
// them, also before those of objects first built after this guard, which exit() would
// destroy before reaching the hook. A normal return from main() is not touched: the
// guard is gone by then. One at a time; make it on the main thread before the event
// loop. A second thread ending the process meanwhile waits until the stop is done.
class ExitInOrder {
public:
    explicit ExitInOrder(std::function<void()> stop);
    ~ExitInOrder();
    ExitInOrder(const ExitInOrder&) = delete;
    ExitInOrder& operator=(const ExitInOrder&) = delete;
};

} // namespace zs
