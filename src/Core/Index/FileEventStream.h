#pragma once

#include <functional>
#include <memory>
#include <QByteArrayList>
#include <QList>

namespace zs {

// Our file-change stream: a list of watched folders whose changes arrive in batches,
// coalesced over a latency, on a serial queue the owner provides. Each event names one
// path and carries a flag word and an identifier that only grows.
using FileEventId = quint64;

// Start from now, with no history.
inline constexpr FileEventId kFileEventSinceNow = ~FileEventId(0);

// Event flag bits.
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

// Creation flags of a stream. Paths always arrive as bytes and events always name the
// file or folder itself, so only the delivery timing is a choice.
namespace FileEventStreamFlag {
enum : quint32 {
    noDefer = 0x2, // the first event after a quiet spell is delivered at once
};
}

// One delivered batch. `flags` and `ids` hold `count` entries; `paths` normally does
// too, but a receiver must not rely on it and passes over events without a path.
struct FileEventBatch {
    qsizetype count = 0;
    QByteArrayList paths;
    QList<quint32> flags;
    QList<FileEventId> ids;
};

// Folders a stream cannot watch because the system's limit on watches is reached:
// nothing that changes in them is reported until a later attempt to watch them works.
struct WatchShortfall {
    qsizetype unwatchedFolders = 0; // 0: every folder is watched (again)
    qint64 watchLimit = 0;          // the system's limit; 0 when it cannot be read

    friend bool operator==(const WatchShortfall&, const WatchShortfall&) = default;
};

// Runs a job on the owner's serial queue; jobs run one at a time, in posting order.
using FileEventQueue = std::function<void(std::function<void()>)>;

class FileEventStream {
public:
    using Callback = std::function<void(const FileEventBatch&)>;

    struct Parameters {
        QByteArrayList paths; // absolute folder paths
        FileEventId sinceWhen = kFileEventSinceNow;
        double latency = 0.5; // seconds
        quint32 flags = 0;    // FileEventStreamFlag bits
        Callback callback;    // run on the delivery queue, once per batch
        // Whether a folder (a root, or one found below) is worth watching: nothing that
        // it holds is followed otherwise, although changes of the folder's own entry in
        // a watched parent still are. Empty: every folder. Called on the stream's
        // threads.
        std::function<bool(const QByteArray& folder)> watchesFolder;
        // Told of the folders left unwatched by the watch limit whenever their number
        // changes, from start() and from the stream's threads. Empty: not told.
        std::function<void(const WatchShortfall&)> onWatchShortfall;
    };

    virtual ~FileEventStream() = default;

    // The queue batches are delivered on; an empty queue removes it. Set before start().
    virtual void setDispatchQueue(FileEventQueue queue) = 0;
    // Begins watching. False when the system refuses (nothing will be delivered).
    virtual bool start() = 0;
    // Stops watching: once it returns no further batch is posted to the queue. May be
    // called from another thread while start() runs, to cut that short.
    virtual void stop() = 0;
    // Releases the system resources; the stream cannot be started again.
    virtual void invalidate() = 0;
};

// Makes a stream, or nullptr when none can be made. The stream holds the callback (and
// whatever it captures) until it is destroyed.
using FileEventStreamFactory =
    std::function<std::unique_ptr<FileEventStream>(FileEventStream::Parameters)>;

} // namespace zs
