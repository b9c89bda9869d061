#pragma once

#include "ViewModels/DebounceTimer.h"

namespace zs::test {

// A debounce timer that runs out only when the test says so.
class ManualDebounceTimer final : public DebounceTimer {
public:
    void start(std::chrono::milliseconds interval) override
    {
        m_active = true;
        lastInterval = interval;
        ++starts;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    // Ends the countdown under way as if its time had passed; false if none was.
    bool fire()
    {
        if (!m_active)
            return false;
        m_active = false;
        timeout();
        return true;
    }

    std::chrono::milliseconds lastInterval{0};
    int starts = 0;

private:
    bool m_active = false;
};

} // namespace zs::test
