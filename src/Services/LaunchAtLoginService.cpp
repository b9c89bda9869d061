/*
 * Switches the login item through a backend and caches what the backend reports. The cache is
 * filled at construction and refreshed after each switch, so isEnabled() itself does not query the
 * system.
 */
#include "Services/LaunchAtLoginService.h"

#include "Services/XdgLoginItemBackend.h"

#include <cstdio>
#include <exception>

namespace zs {

LaunchAtLoginService::LaunchAtLoginService(std::unique_ptr<LoginItemBackend> backend,
                                           QObject* parent)
    : QObject(parent), m_backend(std::move(backend))
{
    // The backend is used at once, so it must not be null.
    m_isEnabled = m_backend->isEnabled();
}

LaunchAtLoginService::~LaunchAtLoginService() = default;

LaunchAtLoginService& LaunchAtLoginService::shared()
{
    // Never deleted, so its destructor does not run at program exit.
    static auto* service = new LaunchAtLoginService(std::make_unique<XdgLoginItemBackend>());
    return *service;
}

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
    // Read again even after an exception, so the cached value follows the actual state and not the
    // request.
    m_isEnabled = m_backend->isEnabled();
    emit isEnabledChanged();
}

} // namespace zs
