#pragma once

#include <functional>
#include <QtGlobal>

namespace zs {

// What the global hot key needs of the desktop: take one key combination system-wide and
// report each press. Main thread only.
class HotkeyBackend {
public:
    virtual ~HotkeyBackend() = default;

    // Takes the key `keyCode` (a virtual key code) with the modifier mask `modifiers` (the
    // stored form of HotkeyConfiguration) and calls `pressed` on the main thread for each
    // press, until release(). Returns 0 when the key is taken, else the system's error code;
    // a refused key holds nothing.
    virtual int grab(quint32 keyCode, quint32 modifiers, std::function<void()> pressed) = 0;
    // Gives the key back; nothing when none is held.
    virtual void release() = 0;
};

} // namespace zs
