#include "Core/Database/IndexStore.h"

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
    if (!m_writer || !m_reader || m_writer == m_reader)
        throw std::invalid_argument("IndexStore needs two connections");
    m_writer->m_reader = m_reader;
}

} // namespace zs
