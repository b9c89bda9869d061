#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThread>
#include <type_traits>

namespace zs {

// A serial executor: the jobs posted to it run one at a time, in order, on its own
// thread. It is what an actor in this codebase stands on: every method of an actor
// posts its body here and hands the caller a QFuture, so the caller never waits.
//
// Shutdown (the destructor or shutdown()) runs no more queued jobs: their futures are
// cancelled. It waits only for the job that is running, so a long job must watch its
// own cancellation flag. Thread-safe.
class SerialExecutor {
public:
    explicit SerialExecutor(const QString& name,
                            QThread::Priority priority = QThread::NormalPriority);
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues a job. Returns false (and drops the job) once shutdown has begun.
    bool post(std::function<void()> job);

    // Queues f and returns a future for its result; an exception thrown by f is
    // carried by the future. The future is cancelled if the job never runs.
    template <class F> auto run(F&& f) -> QFuture<std::invoke_result_t<std::decay_t<F>>>
    {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        post([promise, fn = std::forward<F>(f)]() mutable { fulfil(*promise, fn); });
        return future;
    }

    // Runs f on the calling thread and returns its finished future, as run() would hand
    // it over.
    template <class F> static auto runNow(F&& f) -> QFuture<std::invoke_result_t<std::decay_t<F>>>
    {
        QPromise<std::invoke_result_t<std::decay_t<F>>> promise;
        QFuture<std::invoke_result_t<std::decay_t<F>>> future = promise.future();
        promise.start();
        fulfil(promise, f);
        return future;
    }

    // True when called from a job of this executor.
    bool isCurrentThread() const;
    // The thread that runs the jobs, to tell it from others; set until shutdown() ends.
    QThread* thread() const { return m_thread; }

    // Stops taking jobs, cancels the queued ones and joins the thread. Idempotent.
    void shutdown();

    // Runs fn and settles `promise` with its result or its exception, then finishes it.
    template <class R, class F> static void fulfil(QPromise<R>& promise, F& fn)
    {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
            } else {
                promise.addResult(fn());
            }
        } catch (...) {
            promise.setException(std::current_exception());
        }
        promise.finish();
    }

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    QThread* m_thread = nullptr;
};

} // namespace zs
