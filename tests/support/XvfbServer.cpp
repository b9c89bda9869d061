/*
 * Starts a private Xvfb display server and learns from it which display it took. `start` spawns
 * the process with a pipe as its descriptor 3 and waits for the number there;
 * `startForApplication` also points this process at that display. The destructor ends the server,
 * so the object must outlive whatever uses the display.
 */
#include "XvfbServer.h"

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <QByteArray>
#include <QStandardPaths>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zs::test {

XvfbServer::~XvfbServer()
{
    // The check matters: `kill` with -1 would signal every process it may. Waiting afterwards
    // reaps the child.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

bool XvfbServer::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("Xvfb is not installed (Debian package xvfb)");
        return false;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        m_error = QStringLiteral("pipe failed");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Close the read end first: it may itself be descriptor 3.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    const QByteArray path = program.toLocal8Bit();
    const char* argv[] = {path.constData(), "-displayfd", "3",   "-screen",  "0",
                          "1280x800x24",    "-nolisten",  "tcp", "-noreset", nullptr};
    const int spawned = ::posix_spawn(&m_pid, path.constData(), &actions, nullptr,
                                      const_cast<char**>(argv), environ);
    // Once the parent's own write end is closed too, a server that exits early shows up as end of
    // file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        m_pid = -1;
        m_error = QStringLiteral("Xvfb could not be started");
        return false;
    }
    // Xvfb writes its display number once it accepts connections.
    QByteArray number;
    pollfd readable{pipeFds[0], POLLIN, 0};
    // The 20 seconds apply to each byte, not to the whole wait.
    while (::poll(&readable, 1, 20000) > 0) {
        char c;
        if (::read(pipeFds[0], &c, 1) != 1 || c == '\n')
            break;
        number.append(c);
    }
    ::close(pipeFds[0]);
    // `m_pid` stays set here, so the destructor still stops a server that gave no number.
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb did not report a display");
        return false;
    }
    // A reported "7" becomes ":7".
    m_display = QLatin1Char(':') + QString::fromLatin1(number);
    return true;
}

bool XvfbServer::startForApplication()
{
    // Call this before the application object is made, since Qt picks its platform then.
    if (!start())
        return false;
    ::setenv("DISPLAY", m_display.toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

} // namespace zs::test
