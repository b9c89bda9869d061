#pragma once

class QCoreApplication;

namespace zs {

// Makes SIGINT, SIGTERM and SIGHUP end `app`'s event loop (through a self-pipe, so
// nothing but a write runs in the signal handler) instead of killing the process, so
// that the program shuts down in order. Call once, on the main thread.
void quitOnTerminationSignals(QCoreApplication& app);

} // namespace zs
