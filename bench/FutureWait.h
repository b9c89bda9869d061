#pragma once

#include "Core/Support/FutureContinuation.h"

#include <exception>
#include <QEventLoop>
#include <QFuture>
#include <stdexcept>

namespace zs::bench {

// Runs an event loop on the calling thread until `future` has finished, so that queued
// work of the main thread (status posts, timers) goes on meanwhile; then its outcome.
template <class T> FutureOutcome<T> waitForOutcome(const QFuture<T>& future)
{
    QEventLoop loop;
    std::optional<FutureOutcome<T>> outcome;
    whenFinished(future, &loop, [&](FutureOutcome<T> out) {
        outcome = std::move(out);
        loop.quit();
    });
    loop.exec();
    return std::move(*outcome);
}

// The value of `future` once it has finished; its error is rethrown, and a cancelled
// future is an error too.
template <class T> T waitForValue(const QFuture<T>& future)
{
    FutureOutcome<T> out = waitForOutcome(future);
    if (out.error)
        std::rethrow_exception(out.error);
    if (!out.value)
        throw std::runtime_error("the operation was cancelled");
    return std::move(*out.value);
}

inline void waitForValue(const QFuture<void>& future)
{
    const FutureOutcome<void> out = waitForOutcome(future);
    if (out.error)
        std::rethrow_exception(out.error);
    if (!out.finished)
        throw std::runtime_error("the operation was cancelled");
}

} // namespace zs::bench
