#pragma once

#include "Core/Index/FileEventStream.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <QList>

namespace zs::test {

// What a test says befell one path.
struct Changed {
    Changed(FileEvent::Changes what = {}, FileEvent::Kinds of = {}) : changes(what), kinds(of) {}

    FileEvent::Changes changes;
    FileEvent::Kinds kinds;

    friend Changed operator|(Changed a, Changed b)
    {
        return {a.changes | b.changes, a.kinds | b.kinds};
    }
};

// A file-change source driven by the test: it records every stream made through its
// factory and delivers the batches the test hands it on the running stream's queue.
class FakeFileEventSource {
public:
    // Owned jointly by the source, its factories, its streams and the batches posted, so a late
    // callback or a stream that outlives the source still finds it alive.
    struct Shared {
        std::mutex mutex;
        QList<FileEventStream::Parameters> made; // every stream made, in order
        bool refuseCreate = false;
        bool refuseStart = false;
        bool slowStart = false; // start() waits until stop() is called, like a huge tree
        bool starting = false;  // a slow start is waiting
        std::condition_variable wake;
        int running = 0;
        int delivered = 0;                  // batches whose callback has returned
        FileEventQueue queue;               // of the stream that runs
        FileEventStream::Callback callback; // of the stream that runs
    };

    FakeFileEventSource() : m_shared(std::make_shared<Shared>()) {}

    FileEventStreamFactory factory() const
    {
        return [shared = m_shared](
                   FileEventStream::Parameters parameters) -> std::unique_ptr<FileEventStream> {
            std::lock_guard lock(shared->mutex);
            // Recorded before the refusal is checked, so `made` also counts the attempts that got
            // no stream.
            shared->made.append(parameters);
            if (shared->refuseCreate)
                return nullptr;
            return std::make_unique<Stream>(shared, std::move(parameters));
        };
    }

    void setRefuseCreate(bool refuse)
    {
        std::lock_guard l(m_shared->mutex);
        m_shared->refuseCreate = refuse;
    }
    void setSlowStart(bool slow)
    {
        std::lock_guard l(m_shared->mutex);
        m_shared->slowStart = slow;
    }
    bool starting() const
    {
        std::lock_guard l(m_shared->mutex);
        return m_shared->starting;
    }
    void setRefuseStart(bool refuse)
    {
        std::lock_guard l(m_shared->mutex);
        m_shared->refuseStart = refuse;
    }

    QList<FileEventStream::Parameters> made() const
    {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->made;
    }
    int running() const
    {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->running;
    }

    int delivered() const
    {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->delivered;
    }

    // Posts `batch` to the running stream's queue; false when no stream runs.
    bool deliver(const FileEventBatch& batch) const
    {
        // The mutex is held while the queue is called, so the queue must post the work and not run
        // it inline: the posted function takes the same mutex.
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->running == 0 || !m_shared->queue || !m_shared->callback)
            return false;
        // The callback and batch are copied into the posted work, so a batch already queued still
        // reaches its callback after the stream stops.
        m_shared->queue([shared = m_shared, callback = m_shared->callback, batch] {
            // Run without the mutex, so the callback may call back into the source. The count
            // rises only after it returns, which lets a test wait on `delivered` for finished
            // handling.
            callback(batch);
            std::lock_guard l(shared->mutex);
            ++shared->delivered;
        });
        return true;
    }

    // A batch of events with ids 1, 2, ... unless given. Changes beyond the paths make
    // events without a path.
    static FileEventBatch batch(const QByteArrayList& paths, const QList<Changed>& changes,
                                const QList<FileEventId>& ids = {})
    {
        FileEventBatch b;
        for (qsizetype i = 0; i < changes.size(); ++i) {
            b.events.append(FileEvent{i < paths.size() ? paths.at(i) : QByteArray(),
                                      changes.at(i).changes, changes.at(i).kinds,
                                      i < ids.size() ? ids.at(i) : FileEventId(i + 1)});
        }
        return b;
    }

private:
    class Stream : public FileEventStream {
    public:
        Stream(std::shared_ptr<Shared> shared, Parameters parameters)
            : m_shared(std::move(shared)), m_parameters(std::move(parameters))
        {
        }
        // Stopping twice is harmless, since `m_started` is cleared the first time; a stream
        // dropped while running is still taken off the count.
        ~Stream() override { stop(); }
        void setDispatchQueue(FileEventQueue queue) override { m_queue = std::move(queue); }
        bool start() override
        {
            std::unique_lock lock(m_shared->mutex);
            if (m_shared->refuseStart)
                return false;
            if (m_shared->slowStart) {
                m_shared->starting = true;
                // Waiting lets go of the mutex, so another thread can see `starting` and call
                // `stop`. A stop requested earlier ends the wait at once. After waking, the stream
                // still registers as running, until a later `stop` or its destructor.
                m_shared->wake.wait(lock, [this] { return m_stopRequested; });
                m_shared->starting = false;
            }
            m_started = true;
            ++m_shared->running;
            // A later start replaces the queue and callback of an earlier one, so batches go to
            // the stream started last.
            m_shared->queue = m_queue;
            m_shared->callback = m_parameters.callback;
            return true;
        }
        void stop() override
        {
            std::lock_guard lock(m_shared->mutex);
            m_stopRequested = true;
            m_shared->wake.notify_all();
            if (!m_started)
                return;
            m_started = false;
            // The route for batches is cleared when the running count reaches zero; from then on
            // `deliver` returns false.
            if (--m_shared->running == 0) {
                m_shared->queue = {};
                m_shared->callback = {};
            }
        }
        void invalidate() override {}

    private:
        std::shared_ptr<Shared> m_shared;
        Parameters m_parameters;
        FileEventQueue m_queue;
        bool m_started = false;
        bool m_stopRequested = false;
    };

    std::shared_ptr<Shared> m_shared;
};

} // namespace zs::test

Q_DECLARE_METATYPE(zs::test::Changed)
