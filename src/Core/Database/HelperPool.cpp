/*
 * Queues pointers to a job on the caller's stack, which helper threads take while the caller runs
 * the same work. One mutex guards the queue, the running counts and the stop flag, and is released
 * while work runs. The caller then withdraws unstarted entries and waits for started ones.
 */
#include "Core/Database/HelperPool.h"

#include <algorithm>

namespace zs {

// hardware_concurrency() may return 0; the max() then gives 1 - 1 = 0 helpers instead of wrapping
// around.
HelperPool::HelperPool(unsigned most)
    : m_size(std::min(most, std::max(1u, std::thread::hardware_concurrency()) - 1))
{
}

HelperPool::~HelperPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void HelperPool::run(unsigned helpers, const std::function<void()>& work)
{
    helpers = std::min(helpers, m_size);
    if (helpers == 0) {
        work();
        return;
    }
    Job job{&work};
    {
        std::lock_guard lock(m_mutex);
        while (m_threads.size() < m_size)
            m_threads.emplace_back([this] { serve(); });
        m_queue.insert(m_queue.end(), helpers, &job);
    }
    if (helpers == 1)
        m_wake.notify_one();
    else
        m_wake.notify_all();
    work();
    std::unique_lock lock(m_mutex);
    // Before the wait, which releases the lock: an entry left queued could be taken after `job` is
    // gone.
    std::erase(m_queue, &job);
    m_ended.wait(lock, [&job] { return job.running == 0; });
}

void HelperPool::serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        Job* job = m_queue.front();
        m_queue.pop_front();
        // Counted under the same lock as the pop, so run() finds each call either queued or
        // running.
        ++job->running;
        lock.unlock();
        (*job->work)();
        lock.lock();
        if (--job->running == 0)
            m_ended.notify_all();
    }
}

std::vector<std::thread::id> HelperPool::threadIds() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::thread::id> ids;
    for (const std::thread& thread : m_threads)
        ids.push_back(thread.get_id());
    return ids;
}

} // namespace zs
