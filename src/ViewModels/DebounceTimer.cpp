/*
 * Implements DebounceTimer over a QTimer and hands it out through a factory, so users depend only
 * on the interface.
 */
#include "ViewModels/DebounceTimer.h"

#include <QTimer>

namespace zs {

namespace {
class SystemDebounceTimer final : public DebounceTimer {
public:
    SystemDebounceTimer()
    {
        // One start gives at most one timeout; starting again while active restarts the wait from
        // the full interval.
        m_timer.setSingleShot(true);
        // Capturing `this` is sound because the timer is a member and its connection ends with the
        // object.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { timeout(); });
    }

    void start(std::chrono::milliseconds interval) override { m_timer.start(interval); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
} // namespace

std::unique_ptr<DebounceTimer> DebounceTimer::createSystemTimer()
{
    return std::make_unique<SystemDebounceTimer>();
}

} // namespace zs
