/*
 * A caught signal puts one byte in a pipe, and a notifier on the read end ends the event loop from
 * ordinary code, where Qt calls are allowed.
 */
#include "Platform/TerminationSignals.h"

#include <csignal>
#include <fcntl.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <unistd.h>

namespace zs {

namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

void quitOnTerminationSignals(QCoreApplication& app)
{
    // If pipe2 fails, the signals keep their former action.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buffer[16];
        // Several signals may have left bytes; the non-blocking read returns -1 once the pipe is
        // empty, which ends the loop.
        while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        // exit(), not quit(): quit() gives up when a window refuses to close.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

} // namespace zs
