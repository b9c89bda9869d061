#pragma once

#include "ViewModels/DebounceTimer.h"
#include "ViewModels/IndexController.h"

#include <chrono>
#include <memory>
#include <optional>
#include <QObject>

namespace zs {

class IndexStatusStore;

// Keeps at a rebuild that failed (a full disk during the first index leaves the index
// empty) until one succeeds: the last configuration asked for is rebuilt again at the
// next change the index sees and, while it stays failed, every `interval`. The first
// failure of a run of them is printed as one line on standard error; the status shows
// each attempt's error. Main thread only.
class RetryingIndexController : public QObject, public IndexController {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultInterval = std::chrono::minutes(3);

    // `inner` and `status` must outlive this object.
    RetryingIndexController(IndexController& inner, IndexStatusStore& status,
                            std::unique_ptr<DebounceTimer> timer,
                            std::chrono::milliseconds interval = kDefaultInterval,
                            QObject* parent = nullptr);

    // The inner rebuild's future, unchanged; a failure is tried again afterwards.
    QFuture<void> rebuildIndex(const IndexConfiguration& config) override;
    QFuture<void> startMonitoring(const IndexConfiguration& config) override;

    // Whether the last rebuild failed and is waiting for its next attempt.
    bool isWaitingToRetry() const { return m_failed && !m_running; }

private:
    QFuture<void> attempt();
    void retry();

    IndexController& m_inner;
    std::unique_ptr<DebounceTimer> m_timer;
    std::chrono::milliseconds m_interval;
    std::optional<IndexConfiguration> m_config; // of the last rebuild asked for
    quint64 m_attempt = 0;                      // only the newest attempt's end counts
    bool m_running = false;
    bool m_failed = false;
};

} // namespace zs
