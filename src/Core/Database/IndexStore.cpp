/*
 * Sets up the writer and the reader of one index file and queues the replacement of that file as
 * an operation of the writer, in turn with the writer's other work.
 */
#include "Core/Database/IndexStore.h"

#include "Core/Database/DatabaseOperation.h"

#include <stdexcept>

namespace zs {

IndexStore::IndexStore(const QString& path)
    : IndexStore(std::make_shared<DatabaseManager>(path), std::make_shared<DatabaseManager>(path))
{
}

IndexStore::IndexStore(std::shared_ptr<DatabaseManager> writer,
                       std::shared_ptr<DatabaseManager> reader)
    : m_writer(std::move(writer)), m_reader(std::move(reader))
{
    // The bring-in closes and reopens the two separately, so one manager cannot fill both places.
    if (!m_writer || !m_reader || m_writer == m_reader)
        throw std::invalid_argument("IndexStore needs two connections");
}

IndexStore::~IndexStore()
{
    // Without a bring-in by rename the future is empty, and an empty one must not be waited on.
    if (m_freeingReplaced.valid())
        m_freeingReplaced.wait();
}

std::shared_ptr<IndexBuild> IndexStore::freshFile(IndexBuild::Options options) const
{
    return std::shared_ptr<IndexBuild>(new IndexBuild(m_writer, std::move(options)));
}

QFuture<void> IndexStore::bringIn(IndexBuild& fresh)
{
    // The caller keeps `fresh` until the future has finished.
    return m_writer->runOperation([this, build = &fresh] {
        if (!build->m_finished)
            throw std::logic_error("Only a finished fresh file can be brought in");
        // When this throws, the build still owns its file.
        bringInNow(build->freshPath());
        // Its name may be a newer build's from now on.
        build->m_ownsFile = false;
    });
}

} // namespace zs
