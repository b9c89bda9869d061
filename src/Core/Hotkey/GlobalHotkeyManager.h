#pragma once

#include "Core/Hotkey/HotkeyConfiguration.h"

#include <functional>
#include <QObject>

namespace zs {

class HotkeyBackend;
class HotkeyRegistrationStatus;

// The program's system-wide hot key: at most one key and one action at a time. Main
// thread only.
class GlobalHotkeyManager {
public:
    // `backend` is the desktop layer that takes keys; without one (no X11 display) every
    // registration fails. `status` receives the result of every registration. Neither is
    // owned; both must outlive this object.
    GlobalHotkeyManager(HotkeyBackend* backend, HotkeyRegistrationStatus& status);
    // Releases the key; a press already queued then runs nothing.
    ~GlobalHotkeyManager();
    GlobalHotkeyManager(const GlobalHotkeyManager&) = delete;
    GlobalHotkeyManager& operator=(const GlobalHotkeyManager&) = delete;

    // Drops any earlier key and action, then takes `config` and runs `action` in a later
    // turn of the main loop after each press. A refused key prints "⚠️ RegisterEventHotKey
    // 失败 (code=<n>)，该快捷键可能已被其他应用占用" on standard output, keeps `action` stored
    // without a key, and returns false. The result is also written to the status.
    bool registerHotkey(const HotkeyConfiguration& config, std::function<void()> action);

    // Releases the key and drops the action; a press already queued then runs nothing.
    void unregister();

    // The code printed when there is no desktop layer to take keys at all.
    static constexpr int kNoBackend = -1;

private:
    void runActionLater();

    HotkeyBackend* const m_backend;
    HotkeyRegistrationStatus& m_status;
    bool m_keyHeld = false;
    std::function<void()> m_action;
    // Receives the queued runs of the action; when it goes, so do the runs still queued.
    QObject m_context;
};

} // namespace zs
