#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace zs {

// A restartable one-shot countdown, the seam that lets tests fire a debounce by hand
// instead of waiting for it. Lives on one thread, which is also where it calls back.
class DebounceTimer {
public:
    virtual ~DebounceTimer() = default;

    // The function called each time a countdown runs out.
    void setCallback(std::function<void()> callback) { m_callback = std::move(callback); }

    // Starts a countdown of `interval`, dropping one that is under way.
    virtual void start(std::chrono::milliseconds interval) = 0;
    // Drops the countdown under way, if any; the callback is then not called for it.
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    // The real one, over a single-shot QTimer of the calling thread.
    static std::unique_ptr<DebounceTimer> createSystemTimer();

protected:
    void timeout()
    {
        if (m_callback)
            m_callback();
    }

private:
    std::function<void()> m_callback;
};

} // namespace zs
