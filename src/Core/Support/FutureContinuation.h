#pragma once

#include <exception>
#include <optional>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <utility>

namespace zs {

// How a finished future ended: with a value, with an exception, or cancelled (neither).
template <class T> struct FutureOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    bool isCancelled() const { return !value && !error; }

    // Reads a finished future without blocking.
    static FutureOutcome of(const QFuture<T>& future)
    {
        FutureOutcome outcome;
        QFuture<T> f = future;
        try {
            if (f.isCanceled()) {
                // A future that carries an exception also counts as cancelled; waiting
                // on the finished future rethrows it and returns at once otherwise.
                f.waitForFinished();
                return outcome;
            }
            if (f.resultCount() > 0)
                outcome.value = f.result();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }
};

// The same for a future without a value: it either finished, failed or was cancelled.
template <> struct FutureOutcome<void> {
    bool finished = false;
    std::exception_ptr error;

    bool isCancelled() const { return !finished && !error; }

    static FutureOutcome of(const QFuture<void>& future)
    {
        FutureOutcome outcome;
        QFuture<void> f = future;
        try {
            f.waitForFinished();
            outcome.finished = !f.isCanceled();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }
};

// Calls `handler(FutureOutcome<T>)` on `context`'s thread once `future` has finished,
// whether with a value, an exception or cancelled; never after `context` is destroyed,
// and never synchronously from inside this call. Unlike QFuture::then(context, ...) on
// Qt 6.4, a context that dies before the future finishes is safe. Call from
// `context`'s thread.
template <class T, class Handler>
void whenFinished(const QFuture<T>& future, QObject* context, Handler&& handler)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, handler = std::forward<Handler>(handler)]() mutable {
                         watcher->deleteLater();
                         handler(FutureOutcome<T>::of(watcher->future()));
                     });
    watcher->setFuture(future);
}

} // namespace zs
