#include "Core/Hotkey/GlobalHotkeyManager.h"

#include "Core/Hotkey/HotkeyBackend.h"
#include "Core/Hotkey/HotkeyRegistrationStatus.h"

#include <cstdio>
#include <QCoreApplication>
#include <QMetaObject>

namespace zs {

namespace {

// Touched only on the main thread.
HotkeyBackend* g_backend = nullptr;
bool g_keyHeld = false;
std::function<void()> g_action;

void runActionLater()
{
    // The press is handled first; the action runs in a later turn and reads the action
    // that is stored then, so an unregister() in between drops the press.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (g_action) {
                const auto action = g_action; // the action may register anew
                action();
            }
        },
        Qt::QueuedConnection);
}

} // namespace

void GlobalHotkeyManager::setBackend(HotkeyBackend* backend)
{
    unregister();
    g_backend = backend;
}

bool GlobalHotkeyManager::registerHotkey(const HotkeyConfiguration& config,
                                         std::function<void()> action)
{
    unregister();
    g_action = std::move(action);
    const int status =
        g_backend ? g_backend->grab(config.keyCode, config.modifiers, runActionLater) : kNoBackend;
    g_keyHeld = status == 0;
    if (!g_keyHeld) {
        std::fprintf(stdout,
                     "⚠️ RegisterEventHotKey 失败 "
                     "(code=%d)，该快捷键可能已被其他应用占用\n",
                     status);
        std::fflush(stdout);
    }
    HotkeyRegistrationStatus::shared().setRegistered(g_keyHeld);
    return g_keyHeld;
}

void GlobalHotkeyManager::unregister()
{
    if (g_keyHeld && g_backend) {
        g_backend->release();
    }
    g_keyHeld = false;
    g_action = nullptr;
}

} // namespace zs
