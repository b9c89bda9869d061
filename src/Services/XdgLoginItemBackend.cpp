#include "Services/XdgLoginItemBackend.h"

#include <QCoreApplication>

namespace zs {

// Construct this after the QCoreApplication, which applicationFilePath() relies on.
XdgLoginItemBackend::XdgLoginItemBackend()
    : m_entry(XdgAutostartEntry::defaultFilePath(), QCoreApplication::applicationFilePath())
{
}

} // namespace zs
