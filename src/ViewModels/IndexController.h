#pragma once

#include "Core/Index/IndexConfiguration.h"

#include <QFuture>

namespace zs {

class FileIndexActor;

// What the index settings need of the index: a rebuild and a restart of monitoring.
// Both return at once; the futures finish on the index's own thread.
class IndexController {
public:
    virtual ~IndexController() = default;
    // Finishes when the rebuild has ended: normally when it succeeded or was replaced by
    // a newer rebuild, with its error when it failed.
    virtual QFuture<void> rebuildIndex(const IndexConfiguration& config) = 0;
    // Follows `config.includedPaths` from now on. Never fails.
    virtual QFuture<void> startMonitoring(const IndexConfiguration& config) = 0;
};

// The program's index: the index actor. The actor must outlive this object.
class FileIndexActorController : public IndexController {
public:
    explicit FileIndexActorController(FileIndexActor& actor) : m_actor(actor) {}

    QFuture<void> rebuildIndex(const IndexConfiguration& config) override;
    QFuture<void> startMonitoring(const IndexConfiguration& config) override;

private:
    FileIndexActor& m_actor;
};

} // namespace zs
