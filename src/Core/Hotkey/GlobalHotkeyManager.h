#pragma once

#include "Core/Hotkey/HotkeyConfiguration.h"

#include <functional>

namespace zs {

class HotkeyBackend;

// The one system-wide hot key of the process. All state is process-wide, so every caller
// acts on the same registration: at most one key and one action at a time. Main thread
// only.
class GlobalHotkeyManager {
public:
    // The desktop layer that takes keys; not owned, must outlive its use. Without one (no
    // X11 display) every registration fails.
    static void setBackend(HotkeyBackend* backend);

    // Drops any earlier key and action, then takes `config` and runs `action` in a later
    // turn of the main loop after each press. A refused key prints "⚠️ RegisterEventHotKey
    // 失败 (code=<n>)，该快捷键可能已被其他应用占用" on standard output, keeps `action` stored
    // without a key, and returns false. The result is also written to
    // HotkeyRegistrationStatus::shared().
    static bool registerHotkey(const HotkeyConfiguration& config, std::function<void()> action);

    // Releases the key and drops the action; a press already queued then runs nothing.
    static void unregister();

    // The code printed when there is no desktop layer to take keys at all.
    static constexpr int kNoBackend = -1;
};

} // namespace zs
