#include "Core/Hotkey/GlobalHotkeyManager.h"

#include "Core/Hotkey/HotkeyBackend.h"
#include "Core/Hotkey/HotkeyRegistrationStatus.h"

#include <cstdio>
#include <QMetaObject>

namespace zs {

GlobalHotkeyManager::GlobalHotkeyManager(HotkeyBackend* backend, HotkeyRegistrationStatus& status)
    : m_backend(backend), m_status(status)
{
}

GlobalHotkeyManager::~GlobalHotkeyManager()
{
    unregister();
}

void GlobalHotkeyManager::runActionLater()
{
    // The press is handled first; the action runs in a later turn and reads the action
    // that is stored then, so an unregister() in between drops the press.
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            if (m_action) {
                const auto action = m_action; // the action may register anew
                action();
            }
        },
        Qt::QueuedConnection);
}

bool GlobalHotkeyManager::registerHotkey(const HotkeyConfiguration& config,
                                         std::function<void()> action)
{
    unregister();
    m_action = std::move(action);
    const int status =
        m_backend ? m_backend->grab(config.keyCode, config.modifiers, [this] { runActionLater(); })
                  : kNoBackend;
    m_keyHeld = status == 0;
    if (!m_keyHeld) {
        std::fprintf(stdout,
                     "⚠️ RegisterEventHotKey 失败 "
                     "(code=%d)，该快捷键可能已被其他应用占用\n",
                     status);
        std::fflush(stdout);
    }
    m_status.setRegistered(m_keyHeld);
    return m_keyHeld;
}

void GlobalHotkeyManager::unregister()
{
    if (m_keyHeld && m_backend) {
        m_backend->release();
    }
    m_keyHeld = false;
    m_action = nullptr;
}

} // namespace zs
