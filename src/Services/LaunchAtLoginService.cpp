#include "Services/LaunchAtLoginService.h"

#include <cstdio>
#include <exception>

namespace zs {

LaunchAtLoginService::LaunchAtLoginService(std::unique_ptr<LoginItemBackend> backend,
                                           QObject* parent)
    : QObject(parent), m_backend(std::move(backend))
{
    m_isEnabled = m_backend->isEnabled();
}

LaunchAtLoginService::~LaunchAtLoginService() = default;

void LaunchAtLoginService::setEnabled(bool enabled)
{
    try {
        if (enabled) {
            m_backend->registerItem();
        } else {
            m_backend->unregisterItem();
        }
    } catch (const std::exception& error) {
        std::fprintf(stdout, "[LaunchAtLogin] Error: %s\n", error.what());
        std::fflush(stdout);
    }
    m_isEnabled = m_backend->isEnabled();
    emit isEnabledChanged();
}

} // namespace zs
