/*
 * Reads the index rows into a table private to a detached thread, then publishes the table or the
 * error under m_mutex and calls the handler. take() hands the result over, and cancel() makes it
 * unavailable even if the read had finished. Where both mutexes are held, m_handlerMutex is taken
 * first.
 */
#include "Core/Index/IndexReconcilerRead.h"

#include "Core/Database/IndexRowScan.h"
#include "Core/Support/FutureAwait.h"

#include <system_error>
#include <thread>

namespace zs {

IndexReconcilerRead::Reader IndexReconcilerRead::ofFile(const QString& dbPath)
{
    return [dbPath](IndexReconciler& into, const std::atomic<bool>& stop) {
        scanIndexRows(
            dbPath, stop, [&](qint64 rows) { into.reserve(qsizetype(rows)); },
            [&](const IndexRowView& row) { into.addIndexed(row); });
    };
}

std::shared_ptr<IndexReconcilerRead> IndexReconcilerRead::start(Reader reader)
{
    std::shared_ptr<IndexReconcilerRead> read(new IndexReconcilerRead);
    try {
        // The thread's own shared pointer keeps the object alive until run() returns, even if
        // every other owner has let go.
        std::thread([read, reader = std::move(reader)] { read->run(reader); }).detach();
    } catch (const std::system_error&) {
        // No thread to read on: the read ends at once with the reason.
        {
            std::lock_guard lock(read->m_mutex);
            read->m_error = std::current_exception();
            read->m_ended = true;
        }
        read->m_endedChanged.notify_all();
    }
    return read;
}

void IndexReconcilerRead::run(const Reader& reader)
{
    IndexReconciler rows;
    std::exception_ptr error;
    try {
        reader(rows, m_stop);
        // A reader that returns normally after a stop may have given only some rows, so they are
        // dropped.
        if (m_stop)
            throw OperationCancelled{};
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(m_mutex);
        if (!error)
            m_rows = std::move(rows);
        m_error = error;
        m_ended = true;
    }
    m_endedChanged.notify_all();
    // Called with m_mutex released, since a handler that calls take() would otherwise deadlock.
    callHandler();
}

void IndexReconcilerRead::whenEnded(std::function<void()> handler)
{
    std::lock_guard handlerLock(m_handlerMutex);
    if (m_stop)
        return;
    m_handler = std::move(handler);
    // If the read ends just after this check, run() still finds the handler, as its callHandler()
    // waits for m_handlerMutex.
    bool ended = false;
    {
        std::lock_guard lock(m_mutex);
        ended = m_ended;
    }
    if (ended)
        callHandler();
}

void IndexReconcilerRead::callHandler()
{
    // Held throughout the call, so that cancel() on another thread waits for a running handler.
    std::lock_guard handlerLock(m_handlerMutex);
    // Once: a handler that ran is gone, so a later whenEnded() is what runs next.
    if (const std::function<void()> handler = std::exchange(m_handler, {}))
        handler();
}

IndexReconciler IndexReconcilerRead::take()
{
    std::lock_guard lock(m_mutex);
    if (!m_ended || m_stop)
        throw OperationCancelled{};
    if (m_error)
        std::rethrow_exception(m_error);
    return std::move(m_rows);
}

void IndexReconcilerRead::cancel()
{
    // Set before locking, so the reader can stop while this waits for the handler.
    m_stop = true;
    m_stop.notify_all();
    std::lock_guard handlerLock(m_handlerMutex);
    m_handler = nullptr;
}

bool IndexReconcilerRead::waitForEnd(std::chrono::milliseconds bound) const
{
    std::unique_lock lock(m_mutex);
    // True means that the result is set; the handler may still be running.
    return m_endedChanged.wait_for(lock, bound, [this] { return m_ended; });
}

} // namespace zs
