#pragma once

#include "Core/Types/FileRecord.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <QList>

namespace zs {

using RecordBatch = QList<FileRecord>;

// The consumer's end of a directory walk: the batches of records in walk order. At
// most 4 batches wait; while 4 wait the walk waits too, so none is ever dropped.
//
// A ScanStream is a shared handle: copies refer to one stream. When the consumer
// cancels, or the last handle is destroyed, the stream is terminated: the walk stops
// at its next check and hands over nothing more.
class ScanStream {
public:
    struct State; // shared by the walk and the handles

    enum class Poll {
        batch,   // `out` holds the next batch
        pending, // nothing waits yet; the walk goes on
        ended,   // the walk has finished (or the stream was cancelled) and all is taken
    };

    explicit ScanStream(std::shared_ptr<State> state);
    ~ScanStream();
    ScanStream(const ScanStream&);
    ScanStream& operator=(const ScanStream&);

    // The next batch, waiting for it; no value at the end. Blocks the caller.
    std::optional<RecordBatch> next();

    // The next batch if one waits, without blocking.
    Poll tryNext(RecordBatch& out);

    // `handler` is called each time a batch is handed over and once when the walk ends
    // (on the walk's thread, so it must return quickly), and at once on the caller's
    // thread if a batch already waits or the walk has already ended. Replaces any
    // earlier handler; an empty one removes it.
    void setReadyHandler(std::function<void()> handler);

    // Terminates the stream: batches still waiting are dropped and the walk stops.
    void cancel();

    // Waits at most `bound` for the walk's thread to finish; true when it has.
    bool waitForWalkEnd(std::chrono::milliseconds bound) const;

private:
    struct Handle;
    std::shared_ptr<Handle> m_handle;
};

} // namespace zs
