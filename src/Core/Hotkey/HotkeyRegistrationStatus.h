#pragma once

#include <QObject>

namespace zs {

// Whether the global hot key's last registration holds its key. Written by the hot-key
// manager after each registration, read by the general settings tab, which warns under
// the recorder when the key could not be taken. Main thread only.
class HotkeyRegistrationStatus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True until a registration has been refused.
    bool isRegistered() const { return m_registered; }
    // Announces every write, also of an equal value.
    void setRegistered(bool registered)
    {
        m_registered = registered;
        emit changed(registered);
    }

signals:
    void changed(bool registered);

private:
    bool m_registered = true;
};

} // namespace zs
