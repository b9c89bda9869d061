#pragma once

#include "Core/Support/FutureAwait.h"
#include "Core/Support/SerialExecutor.h"

#include <atomic>
#include <utility>

namespace zs {

// Runs an operation of a connection on its executor; while the connection is
// interrupted, the operation's failure is the cancellation it stands for.
template <class F>
auto runInterruptible(SerialExecutor& executor, const std::atomic<bool>& interrupted, F&& f)
{
    return executor.run([&interrupted, f = std::forward<F>(f)]() mutable {
        try {
            return f();
        } catch (...) {
            if (interrupted)
                throw OperationCancelled{};
            throw;
        }
    });
}

} // namespace zs
