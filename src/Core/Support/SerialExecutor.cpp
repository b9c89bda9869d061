/*
 * Runs posted jobs one by one on a thread of its own: post() appends to a queue under the mutex
 * and wakes loop(), which takes jobs from the front until shutdown() sets m_stopping.
 */
#include "Core/Support/SerialExecutor.h"

namespace zs {

SerialExecutor::SerialExecutor(const QString& name, QThread::Priority priority)
{
    m_thread = QThread::create([this] { loop(); });
    m_thread->setObjectName(name);
    m_thread->start(priority);
}

SerialExecutor::~SerialExecutor()
{
    shutdown();
}

bool SerialExecutor::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

bool SerialExecutor::isCurrentThread() const
{
    return QThread::currentThread() == m_thread;
}

void SerialExecutor::shutdown()
{
    // Declared outside the lock's scope so that the jobs are destroyed with the mutex free: their
    // destruction can run code that calls post().
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread)
            return;
        // A repeated call from a job has nothing left to do; one from another thread goes on to
        // join.
        if (m_stopping && QThread::currentThread() == m_thread)
            return;
        m_stopping = true;
        dropped.swap(m_jobs);
    }
    m_wake.notify_all();
    // Dropping the jobs destroys their promises, which cancels their futures.
    dropped.clear();
    if (QThread::currentThread() == m_thread)
        return; // called from one of our own jobs: the loop ends after it
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

void SerialExecutor::loop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs with the mutex released, so a job may itself call post() or shutdown().
        job();
    }
}

} // namespace zs
