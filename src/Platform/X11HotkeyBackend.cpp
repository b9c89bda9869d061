/*
 * Turns a stored key and modifier mask into X key grabs and calls back when the grabbed key is
 * pressed. The constructor borrows Qt's connection and installs the event filter; grab() then
 * translates the key, asks the server for one grab per lock-key combination and saves what the
 * filter compares against. The filter, release() and ungrabAll() share m_keycode, where zero means
 * idle. A new grab() drops the old one first, so one hot key is held at a time.
 */
#include "Platform/X11HotkeyBackend.h"

#include "Core/Hotkey/HotkeyConfiguration.h"
#include "Core/Hotkey/VirtualKeys.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace zs {

namespace {

constexpr uint32_t kNumLockKeysym = 0xff7f;

// xcb hands out replies, errors and keycode lists as malloc'd memory that the caller must free, so
// plain delete would be wrong here.
template <typename T> struct FreeDeleter {
    void operator()(T* pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

} // namespace

X11HotkeyBackend::X11HotkeyBackend()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    m_connection = x11->connection();
    // The iterator starts at the first screen, so the key is grabbed on that screen's root.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_root = screen->root;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotkeyBackend::~X11HotkeyBackend()
{
    release();
    if (m_connection && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

uint16_t X11HotkeyBackend::x11Modifiers(quint32 carbonModifiers)
{
    uint16_t mask = 0;
    if (carbonModifiers & HotkeyConfiguration::kControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (carbonModifiers & HotkeyConfiguration::kOption)
        mask |= XCB_MOD_MASK_1;
    if (carbonModifiers & HotkeyConfiguration::kCommand)
        mask |= XCB_MOD_MASK_4;
    if (carbonModifiers & HotkeyConfiguration::kShift)
        mask |= XCB_MOD_MASK_SHIFT;
    return mask;
}

// Returns the mask bit of the modifier that holds Num Lock, or 0 if there is none or the server
// gives no answer. The map is eight rows of keycodes_per_modifier codes: with 4 per row, a match
// at index 16 is row 4, giving 1 << 4 = 0x10 (Mod2).
uint16_t X11HotkeyBackend::numLockMask() const
{
    // Num Lock is whichever modifier the keyboard map puts the Num_Lock key on.
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(m_connection), &xcb_key_symbols_free);
    XcbReply<xcb_keycode_t> numLock(xcb_key_symbols_get_keycode(symbols.get(), kNumLockKeysym));
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping(xcb_get_modifier_mapping_reply(
        m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!numLock || !mapping) {
        return 0;
    }
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = keycodes[modifier * perModifier + i];
            // Code 0 fills unused slots in a row and must not count as a match; XCB_NO_SYMBOL ends
            // the Num Lock list.
            for (const xcb_keycode_t* n = numLock.get(); code != 0 && *n != XCB_NO_SYMBOL; ++n) {
                if (*n == code) {
                    return static_cast<uint16_t>(1u << modifier);
                }
            }
        }
    }
    return 0;
}

int X11HotkeyBackend::grab(quint32 keyCode, quint32 modifiers, std::function<void()> pressed)
{
    // Runs before any check, so a grab that fails leaves no hot key, not the previous one.
    release();
    if (m_connection == nullptr) {
        return kNoDisplay;
    }
    const auto keysym = keysymForVirtualKey(keyCode);
    if (!keysym) {
        return kNoSuchKey;
    }
    xcb_keycode_t keycode = 0;
    {
        std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
            xcb_key_symbols_alloc(m_connection), &xcb_key_symbols_free);
        XcbReply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols.get(), *keysym));
        // A keysym may sit on several keycodes; the first one is grabbed.
        if (codes && codes.get()[0] != XCB_NO_SYMBOL) {
            keycode = codes.get()[0];
        }
    }
    if (keycode == 0) {
        return kNoSuchKey;
    }

    const uint16_t mask = x11Modifiers(modifiers);
    const uint16_t numLock = numLockMask();
    std::vector<uint16_t> variants;
    // For Control+Option the mask is 0x04 | 0x08 = 0x0C; with Caps Lock 0x02 and Num Lock 0x10 the
    // variants are 0x0C, 0x0E, 0x1C and 0x1E. When numLock is 0 the last two repeat the first two
    // and are skipped, since the same grab need not be asked for twice.
    for (uint16_t locks : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), numLock,
                           uint16_t(XCB_MOD_MASK_LOCK | numLock)}) {
        const uint16_t variant = mask | locks;
        if (std::find(variants.begin(), variants.end(), variant) == variants.end()) {
            variants.push_back(variant);
        }
    }

    // All requests go out before the first reply is awaited; cookies[i] belongs to variants[i],
    // which the loop below relies on.
    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t variant : variants) {
        cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, variant, keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    int status = 0;
    std::vector<uint16_t> taken;
    for (size_t i = 0; i < cookies.size(); ++i) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookies[i]));
        if (error) {
            // The first error is the one returned, but the loop goes on to learn which variants
            // were granted.
            if (status == 0) {
                status = error->error_code;
            }
        } else {
            taken.push_back(variants[i]);
        }
    }
    // Set before the outcome is known because ungrabAll() reads it.
    m_keycode = keycode;
    if (status != 0) {
        // Half a grab would fire only with some lock keys on: hold all or nothing.
        ungrabAll(taken);
        m_keycode = 0;
        return status;
    }
    m_modifiers = mask;
    m_lockMask = uint16_t(XCB_MOD_MASK_LOCK | numLock);
    m_variants = std::move(variants);
    m_pressed = std::move(pressed);
    return 0;
}

void X11HotkeyBackend::ungrabAll(const std::vector<uint16_t>& variants)
{
    for (uint16_t variant : variants) {
        xcb_ungrab_key(m_connection, m_keycode, m_root, variant);
    }
    // No reply is awaited here, so without the flush the ungrab requests could sit in the output
    // buffer and the key would stay taken.
    xcb_flush(m_connection);
}

void X11HotkeyBackend::release()
{
    if (m_keycode == 0 || m_connection == nullptr) {
        return;
    }
    ungrabAll(m_variants);
    m_keycode = 0;
    m_variants.clear();
    m_pressed = nullptr;
}

bool X11HotkeyBackend::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (m_keycode == 0 || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client and is masked off before the type is
    // compared.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) {
        return false;
    }
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    const uint16_t keyModifiers = press->state & 0xff; // without the pointer buttons
    // Lock bits are removed before comparing: state 0x1E with lock mask 0x12 leaves 0x0C, which
    // matches Control+Option. An extra Shift would leave 0x0D and be passed on.
    if (press->detail != m_keycode || (keyModifiers & ~m_lockMask) != m_modifiers) {
        return false;
    }
    if (m_pressed) {
        m_pressed();
    }
    // True keeps the press from Qt, so no window handles it as typing.
    return true;
}

} // namespace zs
