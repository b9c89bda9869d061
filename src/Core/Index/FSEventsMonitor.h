#pragma once

#include "Core/Index/FileEventStream.h"
#include "Core/Support/SerialExecutor.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

namespace zs {

// The flag word of an event, as the monitor hands it on.
namespace FileEventFlag {
enum : quint32 {
    mustScanSubDirs = 0x1,
    userDropped = 0x2,
    kernelDropped = 0x4,
    rootChanged = 0x20,
    itemCreated = 0x100,
    itemRemoved = 0x200,
    itemInodeMetaMod = 0x400,
    itemRenamed = 0x800,
    itemModified = 0x1000,
    itemIsFile = 0x10000,
    itemIsDir = 0x20000,
    itemIsSymlink = 0x40000,
};
}

// One change reported for one path.
struct FSEventItem {
    enum class EventType { created, removed, modified, renamed };

    QByteArray path;
    EventType type = EventType::modified;
    quint32 flags = 0; // the event's whole flag word

    friend bool operator==(const FSEventItem&, const FSEventItem&) = default;
};

// A batch that asked for a full rescan instead of being applied.
struct FSEventRescanRequest {
    QString reason;
    quint32 flags = 0;

    friend bool operator==(const FSEventRescanRequest&, const FSEventRescanRequest&) = default;
};

// Watches a list of folders through one file-change stream and turns each delivered
// batch into a list of items for its handler. Reports the highest identifier of each
// accepted batch, and a rescan request instead of the batch when events were lost or
// a folder must be walked again. Touches neither the index nor the settings.
class FSEventsMonitor {
public:
    using Handler = std::function<void(const QList<FSEventItem>&)>;
    using EventIdAction = std::function<void(FileEventId)>;
    using RescanAction = std::function<void(const FSEventRescanRequest&)>;

    // The stream's creation flags: no defer.
    static constexpr quint32 kStreamFlags = FileEventStreamFlag::noDefer;

    // A stopped monitor whose streams come from `factory`; with an empty factory no
    // stream is ever made.
    FSEventsMonitor(double latency, Handler handler, FileEventStreamFactory factory);
    ~FSEventsMonitor(); // stops first
    FSEventsMonitor(const FSEventsMonitor&) = delete;
    FSEventsMonitor& operator=(const FSEventsMonitor&) = delete;

    // Set before start(); a running stream keeps the actions it started with.
    void setOnLatestEventID(EventIdAction action);
    void setOnRescanNeeded(RescanAction action);
    // Which folders the stream watches; every one when unset. Set before start().
    void setFolderFilter(std::function<bool(const QByteArray& folder)> filter);
    // Told, on the stream's threads, of the folders the system's watch limit leaves
    // unwatched whenever their number changes. Set before start().
    using ShortfallAction = std::function<void(const WatchShortfall&)>;
    void setOnWatchShortfall(ShortfallAction action);
    // The owner's serial queue, on which the actions then run; unset, the monitor
    // delivers on a thread of its own. Set before start().
    void setDeliveryQueue(FileEventQueue queue);

    // Starts watching `paths` from `sinceWhen` (or kFileEventSinceNow). Does nothing
    // while running or for an empty list; a stream that cannot be made or started
    // leaves the monitor stopped, silently. Any thread.
    void start(const QByteArrayList& paths, FileEventId sinceWhen);
    // Once it returns, no action of the stream runs any more, but one that runs on
    // another thread. Any thread but the monitor's own queue; on the owner's queue too.
    void stop();
    bool isRunning() const;

    // The flag word of one event.
    static quint32 flagsOf(const FileEvent& event);
    // What one delivered batch becomes; public so the rules can be checked alone.
    static void deliver(const FileEventBatch& batch, const Handler& handler,
                        const EventIdAction& onEventId, const RescanAction& onRescanNeeded);

private:
    Handler m_handler;
    double m_latency;
    FileEventStreamFactory m_factory;
    EventIdAction m_onLatestEventID;
    RescanAction m_onRescanNeeded;
    std::function<bool(const QByteArray& folder)> m_folderFilter;
    ShortfallAction m_onWatchShortfall;
    FileEventQueue m_deliveryQueue;

    mutable std::mutex m_lock;
    bool m_isRunning = false;
    std::unique_ptr<FileEventStream> m_streamRef;
    std::shared_ptr<SerialExecutor> m_dispatchQueue;
    // Cleared by stop(): batches still queued on the owner's queue are dropped.
    std::shared_ptr<std::atomic<bool>> m_delivering;

    // The stream that start() is starting, so that stop() can cut that short.
    std::mutex m_startingMutex;
    FileEventStream* m_starting = nullptr;
};

} // namespace zs
