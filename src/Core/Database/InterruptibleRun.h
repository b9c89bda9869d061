#pragma once

#include "Core/Support/FutureAwait.h"
#include "Core/Support/SerialExecutor.h"

#include <atomic>
#include <utility>

namespace zs {

// Runs an operation of a connection on its executor; while the connection is
// interrupted, the operation's failure is the cancellation it stands for. Called from a
// job on the executor's own thread, the operation runs at once, inside that job: queued
// behind it, it would wait for ever.
template <class F>
auto runInterruptible(SerialExecutor& executor, const std::atomic<bool>& interrupted, F&& f)
{
    auto operation = [&interrupted, f = std::forward<F>(f)]() mutable {
        try {
            return f();
        } catch (...) {
            if (interrupted)
                throw OperationCancelled{};
            throw;
        }
    };
    if (executor.isCurrentThread())
        return SerialExecutor::runNow(operation);
    return executor.run(std::move(operation));
}

} // namespace zs
