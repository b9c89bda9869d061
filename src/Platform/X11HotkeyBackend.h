#pragma once

#include "Core/Hotkey/HotkeyBackend.h"

#include <cstdint>
#include <QAbstractNativeEventFilter>
#include <vector>

struct xcb_connection_t;

namespace zs {

// The global hot key on X11: a passive key grab on the root window, taken for every
// combination of Caps Lock and Num Lock so the key works whatever lock is on, and a filter
// on Qt's X event stream that recognises the grabbed press. Uses the X connection of the
// running Qt application, so it works only on Qt's xcb platform (also under XWayland);
// elsewhere every grab fails with kNoDisplay. Main thread only.
class X11HotkeyBackend final : public HotkeyBackend, public QAbstractNativeEventFilter {
public:
    // Error codes besides the X server's own (10 is BadAccess: another client holds the key).
    static constexpr int kNoDisplay = -1;
    static constexpr int kNoSuchKey = 2; // BadValue: the key is not on this keyboard

    X11HotkeyBackend();
    ~X11HotkeyBackend() override;
    X11HotkeyBackend(const X11HotkeyBackend&) = delete;
    X11HotkeyBackend& operator=(const X11HotkeyBackend&) = delete;

    bool hasDisplay() const { return m_connection != nullptr; }

    int grab(quint32 keyCode, quint32 modifiers, std::function<void()> pressed) override;
    void release() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The X modifier mask of a stored mask: Control → Control, Option → Mod1 (Alt),
    // Command → Mod4 (Super), Shift → Shift. Other bits have no X meaning and are dropped.
    static uint16_t x11Modifiers(quint32 carbonModifiers);

private:
    uint16_t numLockMask() const;
    void ungrabAll(const std::vector<uint16_t>& variants);

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    uint8_t m_keycode = 0; // 0: nothing grabbed
    uint16_t m_modifiers = 0;
    uint16_t m_lockMask = 0;
    std::vector<uint16_t> m_variants;
    std::function<void()> m_pressed;
};

} // namespace zs
