#pragma once

#include "Core/Database/DatabaseManager.h"
#include "Core/Database/InterruptibleRun.h"

namespace zs {

// An operation of the connection on its thread; while the connection is interrupted,
// its failure is the cancellation it stands for.
template <class F> auto DatabaseManager::runOperation(F&& f)
{
    return runInterruptible(m_executor, m_interrupted, [this, f = std::forward<F>(f)]() mutable {
        std::lock_guard lock(m_useMutex);
        return f();
    });
}

} // namespace zs
