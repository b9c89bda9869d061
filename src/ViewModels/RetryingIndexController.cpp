/*
 * Passes rebuilds on to the inner controller and watches how each one ends. Requested and repeated
 * rebuilds both go through attempt(). A failure starts the timer, and either the timer or a change
 * seen by the status store leads through retry() back to attempt(). Monitoring requests go
 * straight through and leave the stored configuration alone.
 */
#include "ViewModels/RetryingIndexController.h"

#include "Core/Index/IndexStatus.h"
#include "Core/Support/ErrorDescription.h"
#include "Core/Support/FutureContinuation.h"

#include <cstdio>

namespace zs {

RetryingIndexController::RetryingIndexController(IndexController& inner, IndexStatusStore& status,
                                                 std::unique_ptr<DebounceTimer> timer,
                                                 std::chrono::milliseconds interval,
                                                 QObject* parent)
    : QObject(parent), m_inner(inner), m_timer(std::move(timer)), m_interval(interval)
{
    m_timer->setCallback([this] { retry(); });
    // Space given back is usually a change under the indexed folders (files removed).
    connect(&status, &IndexStatusStore::changeSeen, this, &RetryingIndexController::retry);
}

QFuture<void> RetryingIndexController::rebuildIndex(const IndexConfiguration& config)
{
    m_config = config;
    return attempt();
}

QFuture<void> RetryingIndexController::startMonitoring(const IndexConfiguration& config)
{
    return m_inner.startMonitoring(config);
}

QFuture<void> RetryingIndexController::attempt()
{
    // An attempt replaces the pending countdown; a new one starts only if this attempt fails.
    m_timer->stop();
    m_running = true;
    // If attempt 1 still runs when a new request makes this 2, the end of 1 no longer matches and
    // is ignored, and m_running stays true until 2 ends.
    const quint64 number = ++m_attempt;
    QFuture<void> future = m_inner.rebuildIndex(*m_config);
    whenFinished(future, this, [this, number](const FutureOutcome<void>& outcome) {
        if (number != m_attempt)
            return; // a newer rebuild decides
        m_running = false;
        if (!outcome.error) {
            m_failed = false; // done, or replaced by one that ends this too
            return;
        }
        // m_failed stays set while a retry runs, so the line is printed for the first failure and
        // then not again until a rebuild has succeeded.
        if (!m_failed) {
            const QString line =
                QStringLiteral("The index could not be built: %1. It is tried again at the next "
                               "change and every %2 minutes until it succeeds.\n")
                    .arg(diagnosticText(outcome.error))
                    .arg(std::chrono::duration_cast<std::chrono::minutes>(m_interval).count());
            std::fputs(line.toUtf8().constData(), stderr);
            std::fflush(stderr);
        }
        m_failed = true;
        m_timer->start(m_interval);
    });
    return future;
}

void RetryingIndexController::retry()
{
    // m_failed can only be set once rebuildIndex() has stored a configuration, so attempt() may
    // dereference m_config. Changes seen while an attempt runs start nothing.
    if (isWaitingToRetry())
        attempt();
}

} // namespace zs
