#pragma once

#include <QFuture>
#include <stdexcept>

namespace zs {

// What awaiting an operation throws when it never ran: the actor it was queued on shut
// down first.
struct OperationCancelled : std::runtime_error {
    OperationCancelled() : std::runtime_error("the index connection was shut down") {}
};

// Waits on the calling worker thread (never the main thread) for an operation of
// another actor. Its error is rethrown; a cancelled operation throws OperationCancelled.
inline void awaitResult(QFuture<void> future)
{
    future.waitForFinished();
    if (future.isCanceled())
        throw OperationCancelled{};
}

template <class T> T awaitResult(QFuture<T> future)
{
    future.waitForFinished();
    if (future.isCanceled() || future.resultCount() == 0)
        throw OperationCancelled{};
    return future.takeResult();
}

} // namespace zs
