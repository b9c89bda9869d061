#pragma once

#include "Core/Index/ScanStream.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace zs {

// The bounded channel between one walk and the handles of its stream. The walk hands
// batches over one at a time; the handles take them in the same order.
struct ScanStream::State {
    // Batches that may wait at once; a hand-over waits while this many wait.
    static constexpr qsizetype kCapacity = 4;

    // --- The walk's side.

    // Puts `batch` behind the waiting ones, first waiting while kCapacity wait. False,
    // and the batch dropped, when the stream is terminated (also while waiting).
    bool handOver(RecordBatch batch);
    // No batch follows; a consumer sees the end once it has taken the waiting ones.
    void finish();
    // The walk's thread has released everything it held but this state.
    void markWalkEnded();
    bool isTerminated() const { return m_terminated.load(std::memory_order_relaxed); }

    // --- The consumer's side, as ScanStream describes it.

    std::optional<RecordBatch> next();
    Poll tryNext(RecordBatch& out);
    void setReadyHandler(std::function<void()> handler);
    // Drops the waiting batches and releases a waiting hand-over. When it returns, the
    // ready handler has been removed and no call of it is still running.
    void terminate();
    bool waitForWalkEnd(std::chrono::milliseconds bound) const;

    // --- What the walk is doing, for tests of its pace.

    qsizetype waitingCount() const;
    // Whether a hand-over is waiting for room right now.
    bool walkIsWaitingForRoom() const;

private:
    void callReadyHandler();
    std::optional<RecordBatch> takeLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_room;  // a batch was taken, or terminated
    mutable std::condition_variable m_ready; // a batch came, the walk finished, or terminated
    mutable std::condition_variable m_ended; // the walk's thread ended
    std::deque<RecordBatch> m_waiting;
    bool m_finished = false;
    bool m_walkEnded = false;
    bool m_walkWaiting = false;
    std::atomic<bool> m_terminated{false};

    // Held while the handler is replaced or runs, so that neither overlaps the other.
    // Recursive: the handler may call back into the stream, also to replace itself.
    std::recursive_mutex m_handlerMutex;
    std::function<void()> m_handler;
};

} // namespace zs
