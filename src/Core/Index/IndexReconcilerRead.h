#pragma once

#include "Core/Index/IndexReconciler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <QString>

namespace zs {

// The index side of a reconcile, read on a thread of its own so that it overlaps what
// the index actor does meanwhile (placing the watches, the walk). What it holds is the
// reconciler's table of rows, a few dozen bytes a row, and nothing else: the rows are
// hashed as they are read, none is kept.
class IndexReconcilerRead : public std::enable_shared_from_this<IndexReconcilerRead> {
public:
    // Gives every row of the index to `into`, on the read's thread; ends with
    // OperationCancelled soon after `stop` is set (which is notified, so that a reader
    // may also wait on it).
    using Reader = std::function<void(IndexReconciler& into, const std::atomic<bool>& stop)>;
    // The reader of the index file at `dbPath`, on a read-only connection of its own.
    static Reader ofFile(const QString& dbPath);

    // Starts `reader` on a thread of its own and returns at once.
    static std::shared_ptr<IndexReconcilerRead> start(Reader reader);

    // `handler` is called once the read has ended: on the read's thread, or at once on
    // the caller's when it has already ended. Replaces any earlier handler.
    void whenEnded(std::function<void()> handler);
    // After the end: the rows read, once; rethrows the read's error (OperationCancelled
    // when it was cancelled).
    IndexReconciler take();

    // Any thread: stops the read at its next row and removes the handler; when it
    // returns, no call of the handler is still running.
    void cancel();
    // Waits at most `bound` for the read's thread to finish; true when it has.
    bool waitForEnd(std::chrono::milliseconds bound) const;

private:
    IndexReconcilerRead() = default;
    void run(const Reader& reader);
    void callHandler();

    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_endedChanged;
    bool m_ended = false;
    IndexReconciler m_rows;
    std::exception_ptr m_error;

    // Held while the handler is replaced or runs. Recursive: the handler may end the
    // run that set it, which cancels this read.
    std::recursive_mutex m_handlerMutex;
    std::function<void()> m_handler;
};

} // namespace zs
