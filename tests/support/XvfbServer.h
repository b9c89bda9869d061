#pragma once

#include <QString>
#include <sys/types.h>

namespace zs::test {

// A private X server for tests that need a real one: Xvfb on a free display number that
// it picks itself (-displayfd), stopped when this object dies. Start it before the
// QGuiApplication, then export display() as DISPLAY.
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // False when Xvfb is not installed or did not come up; error() says which.
    bool start();
    QString display() const { return m_display; }
    QString error() const { return m_error; }

    // Starts Xvfb, and when it runs sets DISPLAY and QT_QPA_PLATFORM=xcb for the
    // application made next; otherwise leaves the offscreen platform in place.
    bool startForApplication();

private:
    pid_t m_pid = -1;
    QString m_display;
    QString m_error;
};

} // namespace zs::test
