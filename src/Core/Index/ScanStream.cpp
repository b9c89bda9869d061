/*
 * Passes record batches from the walk's thread to the consumer through a bounded queue, and ends
 * the stream from either side. handOver() fills the queue and next() or tryNext() empties it, each
 * waking the other. One mutex guards the queue and its flags; a second guards the ready handler
 * and may be held while the first is taken, never the other way round. Public calls go through a
 * shared Handle, whose destruction terminates the state.
 */
#include "Core/Index/ScanStream.h"

#include "Core/Index/ScanStreamState.h"

namespace zs {

// --- The channel.

bool ScanStream::State::handOver(RecordBatch batch)
{
    {
        std::unique_lock lock(m_mutex);
        if (std::ssize(m_waiting) >= kCapacity && !isTerminated()) {
            m_walkWaiting = true;
            // The wait releases the mutex, so a consumer can take a batch meanwhile. Termination
            // also ends it, which is why the flag is tested again below.
            m_room.wait(lock,
                        [this] { return isTerminated() || std::ssize(m_waiting) < kCapacity; });
            m_walkWaiting = false;
        }
        if (isTerminated())
            return false;
        m_waiting.push_back(std::move(batch));
    }
    m_ready.notify_all();
    // Called with m_mutex free, because the handler may call tryNext(), which locks it.
    callReadyHandler();
    return true;
}

void ScanStream::State::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_ready.notify_all();
    callReadyHandler();
}

void ScanStream::State::markWalkEnded()
{
    {
        std::lock_guard lock(m_mutex);
        m_walkEnded = true;
    }
    m_ended.notify_all();
}

std::optional<RecordBatch> ScanStream::State::takeLocked(std::unique_lock<std::mutex>& lock)
{
    if (isTerminated() || m_waiting.empty())
        return std::nullopt;
    RecordBatch batch = std::move(m_waiting.front());
    m_waiting.pop_front();
    // Unlocked before the notification, so that a woken hand-over need not wait for this thread to
    // let go.
    lock.unlock();
    m_room.notify_all();
    return batch;
}

std::optional<RecordBatch> ScanStream::State::next()
{
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [this] { return isTerminated() || m_finished || !m_waiting.empty(); });
    return takeLocked(lock);
}

ScanStream::Poll ScanStream::State::tryNext(RecordBatch& out)
{
    std::unique_lock lock(m_mutex);
    // Counts only when no batch is taken: the last batch of a finished walk is returned as
    // `batch`, and the call after it gives `ended`.
    const bool ended = isTerminated() || (m_finished && m_waiting.empty());
    if (std::optional<RecordBatch> batch = takeLocked(lock)) {
        out = std::move(*batch);
        return Poll::batch;
    }
    return ended ? Poll::ended : Poll::pending;
}

void ScanStream::State::setReadyHandler(std::function<void()> handler)
{
    // Held to the end, so a batch arriving meanwhile cannot run the new handler alongside the call
    // below; that call locks the mutex a second time, which needs it recursive.
    std::lock_guard handlerLock(m_handlerMutex);
    m_handler = std::move(handler);
    if (!m_handler)
        return;
    bool ready = false;
    {
        std::lock_guard lock(m_mutex);
        ready = isTerminated() || m_finished || !m_waiting.empty();
    }
    if (ready)
        callReadyHandler();
}

void ScanStream::State::callReadyHandler()
{
    std::lock_guard handlerLock(m_handlerMutex);
    if (!m_handler)
        return;
    // A copy, so that the handler may replace itself while it runs.
    const std::function<void()> handler = m_handler;
    handler();
}

void ScanStream::State::terminate()
{
    // Declared outside the locked block, so that the dropped records are freed after m_mutex is
    // released.
    std::deque<RecordBatch> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_terminated.store(true, std::memory_order_relaxed);
        dropped.swap(m_waiting);
    }
    m_room.notify_all();
    m_ready.notify_all();
    // Waits for a handler running on another thread. A handler that cancels its own stream passes
    // straight through, as the mutex is recursive.
    std::lock_guard handlerLock(m_handlerMutex);
    m_handler = nullptr;
}

bool ScanStream::State::waitForWalkEnd(std::chrono::milliseconds bound) const
{
    std::unique_lock lock(m_mutex);
    // Termination does not end this wait; only markWalkEnded() does, so a cancelled walk can still
    // be waited for.
    return m_ended.wait_for(lock, bound, [this] { return m_walkEnded; });
}

qsizetype ScanStream::State::waitingCount() const
{
    std::lock_guard lock(m_mutex);
    return std::ssize(m_waiting);
}

bool ScanStream::State::walkIsWaitingForRoom() const
{
    std::lock_guard lock(m_mutex);
    // Once a batch is taken the walk no longer waits, even before it wakes.
    return m_walkWaiting && std::ssize(m_waiting) >= kCapacity;
}

// --- The handles.

// Shared by all copies of one ScanStream; the last copy to go terminates the stream.
struct ScanStream::Handle {
    std::shared_ptr<State> state;

    explicit Handle(std::shared_ptr<State> s) : state(std::move(s)) {}
    ~Handle()
    {
        if (state)
            state->terminate();
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

ScanStream::ScanStream(std::shared_ptr<State> state)
    : m_handle(std::make_shared<Handle>(std::move(state)))
{
}

ScanStream::~ScanStream() = default;
ScanStream::ScanStream(const ScanStream&) = default;
ScanStream& ScanStream::operator=(const ScanStream&) = default;

std::optional<RecordBatch> ScanStream::next()
{
    return m_handle->state ? m_handle->state->next() : std::nullopt;
}

ScanStream::Poll ScanStream::tryNext(RecordBatch& out)
{
    return m_handle->state ? m_handle->state->tryNext(out) : Poll::ended;
}

void ScanStream::setReadyHandler(std::function<void()> handler)
{
    // Without a state the stream counts as already ended, so the handler is called at once.
    if (m_handle->state)
        m_handle->state->setReadyHandler(std::move(handler));
    else if (handler)
        handler();
}

void ScanStream::cancel()
{
    if (m_handle->state)
        m_handle->state->terminate();
}

bool ScanStream::waitForWalkEnd(std::chrono::milliseconds bound) const
{
    return !m_handle->state || m_handle->state->waitForWalkEnd(bound);
}

} // namespace zs
