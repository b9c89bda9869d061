#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zs {

// Threads that help a caller through a job it splits itself (the scans of the name
// table and its first read). Started on the first job that asks for help and kept
// until the pool goes; the jobs of several callers queue. The destructor joins the
// threads, so it must not run while a job does.
class HelperPool {
public:
    // One helper for each core beside the caller's, at most `most`.
    explicit HelperPool(unsigned most);
    ~HelperPool();
    HelperPool(const HelperPool&) = delete;
    HelperPool& operator=(const HelperPool&) = delete;

    unsigned size() const { return m_size; }
    // Runs `work` on the calling thread and on up to `helpers` threads of the pool at
    // once. Returns when the caller's own call has returned and every call a helper
    // had begun by then has too; the calls no helper has begun are dropped, so `work`
    // must leave nothing undone when it returns on the caller (each call takes its
    // parts from what is left). `work` must not throw.
    void run(unsigned helpers, const std::function<void()>& work);
    // The pool's threads so far, for tests.
    std::vector<std::thread::id> threadIds() const;

private:
    struct Job {
        const std::function<void()>* work = nullptr;
        unsigned running = 0;
    };
    void serve();

    const unsigned m_size;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // a call was queued, or the pool is going
    std::condition_variable m_ended; // a helper's call ended
    std::deque<Job*> m_queue;        // one entry for each call not yet begun
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

} // namespace zs
