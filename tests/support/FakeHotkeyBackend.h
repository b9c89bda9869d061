#pragma once

#include "Core/Hotkey/HotkeyBackend.h"

#include <set>
#include <utility>

namespace zs::test {

// Takes keys in memory; keys in `refused` fail with `refusalCode`. press() acts as the
// desktop reporting a press of the held key.
class FakeHotkeyBackend : public HotkeyBackend {
public:
    int grab(quint32 keyCode, quint32 modifiers, std::function<void()> pressed) override
    {
        ++grabs;
        if (refused.count({keyCode, modifiers}))
            return refusalCode;
        held = {keyCode, modifiers};
        holding = true;
        m_pressed = std::move(pressed);
        return 0;
    }
    void release() override
    {
        ++releases;
        holding = false;
        m_pressed = nullptr;
    }
    // False when no key is held.
    bool press()
    {
        if (!holding || !m_pressed)
            return false;
        m_pressed();
        return true;
    }

    std::set<std::pair<quint32, quint32>> refused;
    int refusalCode = 10;
    std::pair<quint32, quint32> held{};
    bool holding = false;
    int grabs = 0;
    int releases = 0;

private:
    std::function<void()> m_pressed;
};

} // namespace zs::test
