#pragma once

#include <memory>
#include <QObject>
#include <QString>

namespace zs {

// What the login-item service needs of the system: register or unregister the program
// to start at login, and whether it is registered and enabled. A failed request throws
// a std::exception whose what() is the diagnostic text.
class LoginItemBackend {
public:
    virtual ~LoginItemBackend() = default;
    virtual bool isEnabled() const = 0;
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

// Whether the program starts when the user logs in, as the system reports it. Main
// thread only.
class LaunchAtLoginService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
public:
    explicit LaunchAtLoginService(std::unique_ptr<LoginItemBackend> backend,
                                  QObject* parent = nullptr);
    ~LaunchAtLoginService() override;

    // The program's service over its XDG autostart entry; made on first use.
    static LaunchAtLoginService& shared();

    bool isEnabled() const { return m_isEnabled; }
    // Asks the system to switch the login item, prints "[LaunchAtLogin] Error: " and the
    // error when it refuses, then re-reads the system's answer. Announces isEnabled on
    // every call, also when it stays the same.
    void setEnabled(bool enabled);

signals:
    void isEnabledChanged();

private:
    std::unique_ptr<LoginItemBackend> m_backend;
    bool m_isEnabled = false;
};

} // namespace zs
