/*
 * Runs at most one file-event stream at a time and turns its batches into flag words and items.
 * start() copies the current actions into the stream's callback, gives the stream a queue and
 * keeps it only once it has started; deliver() then handles each batch on that queue, using
 * flagsOf() and typeOf(). m_lock guards the running state and stays held for the whole of start(),
 * so m_startingMutex separately guards the pointer through which stop() reaches a stream that is
 * still starting. Where both mutexes are held, m_lock is taken first.
 */
#include "Core/Index/FSEventsMonitor.h"

#include <utility>

namespace zs {

namespace {

struct RescanFlag {
    quint32 bit;
    const char* reason;
};

// Tested in this order: the first one set decides the reason.
constexpr RescanFlag kRescanFlags[] = {
    {FileEventFlag::mustScanSubDirs, "FSEvents requested a full subtree scan"},
    {FileEventFlag::kernelDropped, "FSEvents kernel queue dropped events"},
    {FileEventFlag::userDropped, "FSEvents user queue dropped events"},
    {FileEventFlag::rootChanged, "FSEvents detected a root path change"},
};

template <typename Value> struct FlagOf {
    Value value;
    quint32 bit;
};

// Both rename directions share one bit, so a receiver of the flag word cannot tell whether the
// path was left or arrived at.
constexpr FlagOf<FileEvent::Change> kChangeFlags[] = {
    {FileEvent::created, FileEventFlag::itemCreated},
    {FileEvent::removed, FileEventFlag::itemRemoved},
    {FileEvent::modified, FileEventFlag::itemModified},
    {FileEvent::attributesChanged, FileEventFlag::itemInodeMetaMod},
    {FileEvent::renamedFrom, FileEventFlag::itemRenamed},
    {FileEvent::renamedTo, FileEventFlag::itemRenamed},
    {FileEvent::rescanNeeded, FileEventFlag::mustScanSubDirs},
    {FileEvent::overflow, FileEventFlag::kernelDropped},
    {FileEvent::deliveryDropped, FileEventFlag::userDropped},
    {FileEvent::rootChanged, FileEventFlag::rootChanged},
};

constexpr FlagOf<FileEvent::Kind> kKindFlags[] = {
    {FileEvent::file, FileEventFlag::itemIsFile},
    {FileEvent::folder, FileEventFlag::itemIsDir},
    {FileEvent::symlink, FileEventFlag::itemIsSymlink},
};

// Picks one type for an event that may carry several changes, the earliest test winning: created
// and removed together (0x300) give created. The item's flags still hold the full set. An event
// with only attribute changes falls through to modified.
FSEventItem::EventType typeOf(quint32 flags)
{
    if (flags & FileEventFlag::itemCreated)
        return FSEventItem::EventType::created;
    if (flags & FileEventFlag::itemRemoved)
        return FSEventItem::EventType::removed;
    if (flags & FileEventFlag::itemRenamed)
        return FSEventItem::EventType::renamed;
    return FSEventItem::EventType::modified;
}

} // namespace

FSEventsMonitor::FSEventsMonitor(double latency, Handler handler, FileEventStreamFactory factory)
    : m_handler(std::move(handler)), m_latency(latency), m_factory(std::move(factory))
{
}

FSEventsMonitor::~FSEventsMonitor()
{
    stop();
}

void FSEventsMonitor::setOnLatestEventID(EventIdAction action)
{
    std::lock_guard lock(m_lock);
    m_onLatestEventID = std::move(action);
}

void FSEventsMonitor::setOnRescanNeeded(RescanAction action)
{
    std::lock_guard lock(m_lock);
    m_onRescanNeeded = std::move(action);
}

void FSEventsMonitor::setFolderFilter(std::function<bool(const QByteArray& folder)> filter)
{
    std::lock_guard lock(m_lock);
    m_folderFilter = std::move(filter);
}

void FSEventsMonitor::setOnWatchShortfall(ShortfallAction action)
{
    std::lock_guard lock(m_lock);
    m_onWatchShortfall = std::move(action);
}

void FSEventsMonitor::setDeliveryQueue(FileEventQueue queue)
{
    std::lock_guard lock(m_lock);
    m_deliveryQueue = std::move(queue);
}

// Waits while a start() is under way, since that holds the same lock until the stream runs or has
// failed.
bool FSEventsMonitor::isRunning() const
{
    std::lock_guard lock(m_lock);
    return m_isRunning;
}

void FSEventsMonitor::start(const QByteArrayList& paths, FileEventId sinceWhen)
{
    std::lock_guard lock(m_lock);
    // A second start() with other paths does not replace the running stream; stop() has to come
    // first.
    if (m_isRunning || paths.isEmpty())
        return;
    m_isRunning = true;

    // The stream carries copies of the actions as they are now.
    FileEventStream::Parameters parameters;
    parameters.paths = paths;
    parameters.sinceWhen = sinceWhen;
    parameters.latency = m_latency;
    parameters.flags = kStreamFlags;
    parameters.watchesFolder = m_folderFilter;
    parameters.onWatchShortfall = m_onWatchShortfall;
    auto delivering = std::make_shared<std::atomic<bool>>(true);
    // Captures copies and the shared flag but never `this`, so a batch still queued on the owner's
    // queue can run after the monitor is gone.
    parameters.callback = [handler = m_handler, onEventId = m_onLatestEventID,
                           onRescan = m_onRescanNeeded, delivering](const FileEventBatch& batch) {
        if (delivering->load())
            deliver(batch, handler, onEventId, onRescan);
    };

    // Calling an empty std::function would throw, so an empty factory is turned into a null stream
    // here.
    std::unique_ptr<FileEventStream> stream =
        m_factory ? m_factory(std::move(parameters)) : nullptr;
    if (!stream) {
        m_isRunning = false;
        return;
    }

    std::shared_ptr<SerialExecutor> queue;
    if (m_deliveryQueue) {
        stream->setDispatchQueue(m_deliveryQueue);
    } else {
        queue = std::make_shared<SerialExecutor>(QStringLiteral("com.zentrovasearch.fsevents"),
                                                 QThread::LowPriority);
        // The stream gets only a weak reference, so it does not keep the executor alive; a job
        // posted after the executor is gone is dropped.
        std::weak_ptr<SerialExecutor> weakQueue = queue;
        stream->setDispatchQueue([weakQueue](std::function<void()> job) {
            if (auto q = weakQueue.lock())
                q->post(std::move(job));
        });
    }
    {
        std::lock_guard starting(m_startingMutex);
        // Published only around the start() call. A stop() that comes earlier finds null, waits
        // for m_lock and then ends the stream the normal way.
        m_starting = stream.get();
    }
    const bool started = stream->start();
    {
        std::lock_guard starting(m_startingMutex);
        m_starting = nullptr;
    }
    if (!started) {
        stream->invalidate();
        m_isRunning = false;
        return;
    }
    m_streamRef = std::move(stream);
    m_dispatchQueue = std::move(queue);
    m_delivering = std::move(delivering);
}

void FSEventsMonitor::stop()
{
    {
        // A start on another thread may be placing its watches, which takes a while on
        // a large tree: cut it short rather than wait for it.
        std::lock_guard starting(m_startingMutex);
        // Holding the mutex during the call keeps the raw pointer valid: start() needs the same
        // mutex to clear it before it can destroy the stream.
        if (m_starting)
            m_starting->stop();
    }
    std::unique_ptr<FileEventStream> stream;
    std::shared_ptr<SerialExecutor> queue;
    {
        std::lock_guard lock(m_lock);
        // Reached once any start() in progress has let go of m_lock. If cutting it short made it
        // fail, nothing is left to tear down; if it succeeded anyway, the stream is stopped below.
        if (!m_isRunning)
            return;
        m_isRunning = false;
        // On the owner's queue this flag is what drops waiting batches, because there is no queue
        // of the monitor's own to shut down.
        if (m_delivering)
            m_delivering->store(false);
        m_delivering.reset();
        if (m_streamRef) {
            m_streamRef->stop();
            m_streamRef->setDispatchQueue({});
            m_streamRef->invalidate();
        }
        stream = std::move(m_streamRef);
        queue = std::move(m_dispatchQueue);
    }
    // Outside the lock: the queue finishes the batch it is delivering, if any, and
    // drops the rest; then dropping the stream releases the actions it holds.
    if (queue)
        queue->shutdown();
    stream.reset();
}

// The bits add up: a file both created and modified gives 0x100 + 0x1000 + 0x10000 = 0x11100.
quint32 FSEventsMonitor::flagsOf(const FileEvent& event)
{
    quint32 flags = 0;
    for (const auto& change : kChangeFlags) {
        if (event.changes.testFlag(change.value))
            flags |= change.bit;
    }
    for (const auto& kind : kKindFlags) {
        if (event.kinds.testFlag(kind.value))
            flags |= kind.bit;
    }
    return flags;
}

void FSEventsMonitor::deliver(const FileEventBatch& batch, const Handler& handler,
                              const EventIdAction& onEventId, const RescanAction& onRescanNeeded)
{
    QList<FSEventItem> items;
    items.reserve(batch.events.size());
    FileEventId highest = 0;
    for (const FileEvent& event : batch.events) {
        if (event.path.isEmpty())
            continue;
        highest = std::max(highest, event.id);
        const quint32 flags = flagsOf(event);
        for (const RescanFlag& rescan : kRescanFlags) {
            if (flags & rescan.bit) {
                // The first flagged event ends the batch: items gathered so far are discarded and
                // no identifier is reported, so the latest reported one does not move past changes
                // that were not applied.
                if (onRescanNeeded)
                    onRescanNeeded(FSEventRescanRequest{QString::fromLatin1(rescan.reason), flags});
                return;
            }
        }
        items.append(FSEventItem{event.path, typeOf(flags), flags});
    }
    // Still 0 when every event was passed over for its empty path or had no identifier; then
    // nothing is reported.
    if (highest != 0 && onEventId)
        onEventId(highest);
    if (!items.isEmpty() && handler)
        handler(items);
}

} // namespace zs
