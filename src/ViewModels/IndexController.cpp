/*
 * Forwards rebuilds and monitoring restarts to the index actor and hands its futures back as they
 * are.
 */
#include "ViewModels/IndexController.h"

#include "Core/Index/FileIndexActor.h"

namespace zs {

QFuture<void> FileIndexActorController::rebuildIndex(const IndexConfiguration& config)
{
    return m_actor.rebuildIndex(config);
}

QFuture<void> FileIndexActorController::startMonitoring(const IndexConfiguration& config)
{
    return m_actor.startMonitoring(config);
}

} // namespace zs
