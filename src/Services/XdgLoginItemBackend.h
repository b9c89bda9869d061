#pragma once

#include "Platform/XdgAutostartEntry.h"
#include "Services/LaunchAtLoginService.h"

namespace zs {

// The login item as an XDG autostart entry that starts the running program.
class XdgLoginItemBackend : public LoginItemBackend {
public:
    // The entry at its default place, starting QCoreApplication::applicationFilePath().
    XdgLoginItemBackend();
    explicit XdgLoginItemBackend(XdgAutostartEntry entry) : m_entry(std::move(entry)) {}

    bool isEnabled() const override { return m_entry.isEnabled(); }
    void registerItem() override { m_entry.enable(); }
    void unregisterItem() override { m_entry.disable(); }

private:
    XdgAutostartEntry m_entry;
};

} // namespace zs
