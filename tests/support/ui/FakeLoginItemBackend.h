#pragma once

#include "Services/LaunchAtLoginService.h"

#include <stdexcept>

namespace zs::test {

// A login item kept in memory. With `refuse` set, every request fails as a system
// that does not allow login items would; `state` then stays as it is.
class FakeLoginItemBackend : public LoginItemBackend {
public:
    struct State {
        bool enabled = false;
        bool refuse = false;
        int requests = 0;
    };

    explicit FakeLoginItemBackend(State& state) : m_state(state) {}

    bool isEnabled() const override { return m_state.enabled; }
    void registerItem() override { change(true); }
    void unregisterItem() override { change(false); }

private:
    void change(bool enabled)
    {
        ++m_state.requests;
        if (m_state.refuse)
            throw std::runtime_error("login items are not allowed");
        m_state.enabled = enabled;
    }

    State& m_state;
};

} // namespace zs::test
