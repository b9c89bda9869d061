#pragma once

#include "Core/Database/DatabaseManager.h"
#include "Core/Database/InterruptibleRun.h"

namespace zs {

// An operation of the connection on its thread; while the connection is interrupted,
// its failure is the cancellation it stands for.
template <class F> auto DatabaseManager::runOperation(F&& f)
{
    return runInterruptible(m_executor, m_interrupted, std::forward<F>(f));
}

} // namespace zs
