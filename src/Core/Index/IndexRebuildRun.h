#pragma once

#include "Core/Database/IndexBuild.h"
#include "Core/Database/IndexStore.h"
#include "Core/Index/IndexEventPlan.h"
#include "Core/Index/IndexRules.h"
#include "Core/Index/IndexStatus.h"
#include "Core/Index/ScanStream.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <QSet>

namespace zs {

// One rebuild of the index from a walk, run as turns on the index actor: it writes the
// store's fresh index file beside the live one, stores one walked batch in it per
// turn, takes the change stream's changes meanwhile, then finishes the file and hands
// it to the store to bring in. The live index keeps answering until then, and stays
// as it was when the rebuild is cancelled or fails. The status shows indexing, with
// the walked count as progress.
class IndexRebuildRun : public std::enable_shared_from_this<IndexRebuildRun> {
public:
    // Runs a job on the actor; false once the actor has shut down.
    using Post = std::function<bool(std::function<void()>)>;
    using PostStatus = std::function<void(std::function<void(IndexStatus&)>)>;
    // Starts the walk for the rules.
    using Walk = std::function<ScanStream(const IndexRules&)>;

    struct Outcome {
        std::exception_ptr error; // set when the file could not be written or brought in
        bool cancelled = false;
        bool broughtIn = false; // the live index is now the fresh file
    };
    // Run on the actor, with the run that ended.
    using EndAction = std::function<void(const IndexRebuildRun*, const Outcome&)>;

    // `store` must outlive the run.
    IndexRebuildRun(IndexStore& store, Walk walk, IndexRules rules,
                    IndexBuild::Options buildOptions, Post post, PostStatus postStatus,
                    EndAction onEnd);

    // All on the actor's thread.

    // Makes the fresh file and starts the walk; a failure ends the run.
    void start();
    // Ends the run at its next turn as cancelled; its fresh file goes at once, so that
    // a newer rebuild can write one under the same name.
    void cancel();
    bool hasEnded() const { return m_ended; }
    // Whether changes are to be written with apply() rather than to the live index:
    // from the start of the walk until the file is finished.
    bool takesChanges() const { return m_buildOpen && !m_ended; }
    // The change stream is about to apply `plan`. The walk's records of the paths it
    // settles (and of anything below the trees it replaces) may be older than the
    // change, so they are dropped: a change always wins over the walk.
    void noteChanges(const EventPlan& plan);
    // Writes changes into the fresh file. A failure is rethrown, and the run then fails
    // rather than bring in a file that may hold half of them.
    void apply(const IndexChanges& changes);

    // Any thread: cancels the run and its walk, and interrupts what its file is doing.
    void interrupt();
    // Any thread: waits at most `bound` for the walk's thread.
    bool waitForWalkEnd(std::chrono::milliseconds bound) const;
    // Once the actor has stopped: ends the run without its end action or a status
    // write, removing the fresh file unless it was brought in. False when it had ended.
    bool endAfterShutdown();

private:
    void schedulePump();
    void pump();
    void finish();
    void end(std::exception_ptr error);
    void abandonFile();
    bool changedSince(const QByteArray& path) const;
    std::optional<ScanStream> stream() const;

    IndexStore& m_store;
    Walk m_walk;
    IndexRules m_rules;
    Post m_post;
    PostStatus m_postStatus;
    EndAction m_onEnd;
    // Made before the run is published, so that interrupt() can reach it from any thread.
    std::shared_ptr<IndexBuild> m_build;

    std::atomic<bool> m_cancelled = false;
    std::atomic<bool> m_pumpScheduled = false;
    bool m_ended = false;
    bool m_buildOpen = false;
    bool m_broughtIn = false;
    bool m_walking = false;
    qint64 m_processed = 0;
    std::exception_ptr m_changeError; // a change the fresh file could not take
    QSet<QByteArray> m_changedPaths;
    QSet<QByteArray> m_changedTrees;

    mutable std::mutex m_streamMutex;
    std::optional<ScanStream> m_stream;
};

} // namespace zs
