#pragma once

#include <functional>
#include <memory>
#include <QByteArray>
#include <QByteArrayList>
#include <QFlags>
#include <QList>

namespace zs {

// Our file-change stream: a list of watched folders whose changes arrive in batches,
// coalesced over a latency, on a serial queue the owner provides. Each event names one
// path, says what befell it, and carries an identifier that only grows.
using FileEventId = quint64;

// Start from now, with no history.
inline constexpr FileEventId kFileEventSinceNow = ~FileEventId(0);

// What befell one path. Several changes of one path within a batch arrive as one event
// that names them all.
struct FileEvent {
    enum Change : quint16 {
        created = 0x1,
        removed = 0x2,
        modified = 0x4,          // its contents
        attributesChanged = 0x8, // its owner, mode, times or link count
        renamedFrom = 0x10,      // moved away from this path
        renamedTo = 0x20,        // moved to this path
        // The path is a watched folder, and the stream cannot tell what changed below it.
        rescanNeeded = 0x40,     // resumed without the history in between
        overflow = 0x80,         // the system's queue ran over and events were lost
        deliveryDropped = 0x100, // events were lost on their way to the receiver
        rootChanged = 0x200,     // the watched folder itself was moved or deleted
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // What the path was: a path replaced within a batch may have been more than one.
    enum Kind : quint8 {
        file = 0x1,
        folder = 0x2,
        symlink = 0x4,
    };
    Q_DECLARE_FLAGS(Kinds, Kind)

    QByteArray path; // empty: no path is known, and a receiver passes the event over
    Changes changes;
    Kinds kinds; // none: not known
    FileEventId id = 0;

    friend bool operator==(const FileEvent&, const FileEvent&) = default;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(FileEvent::Changes)
Q_DECLARE_OPERATORS_FOR_FLAGS(FileEvent::Kinds)

// Creation flags of a stream. Paths always arrive as bytes and events always name the
// file or folder itself, so only the delivery timing is a choice.
namespace FileEventStreamFlag {
enum : quint32 {
    noDefer = 0x2, // the first event after a quiet spell is delivered at once
};
}

// One delivered batch, in the order the paths first changed.
struct FileEventBatch {
    QList<FileEvent> events;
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
