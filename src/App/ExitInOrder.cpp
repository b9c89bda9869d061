#include "App/ExitInOrder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <QString>
#include <QtGlobal>
#include <thread>
#include <unistd.h>
#include <utility>

namespace zs {

namespace {

std::mutex g_mutex;
std::function<void()> g_stop;
bool g_armed = false;
std::atomic<std::thread::id> g_stoppingThread{};
QtMessageHandler g_previousHandler = nullptr;

// Runs the stop once and ends the process with `status`; does nothing unarmed.
void endInOrder(int status)
{
    if (g_stoppingThread.load() == std::this_thread::get_id())
        ::_exit(status); // the stop itself ended the process
    std::lock_guard lock(g_mutex);
    if (!g_armed)
        return;
    g_armed = false;
    g_stoppingThread = std::this_thread::get_id();
    // Under the lock, so that an exit() on another thread meanwhile waits for the end
    // here instead of destroying what the stop uses.
    if (g_stop)
        g_stop();
    // main()'s objects still live and a walk past its bound may still run: destroying
    // the statics under them is what must not happen.
    std::fflush(nullptr);
    ::_exit(status);
}

void onExit(int status, void*)
{
    endInOrder(status);
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    // Qt's xcb platform calls exit(1) right after this line.
    if (message.startsWith(QLatin1String("The X11 connection broke")))
        endInOrder(1);
}

} // namespace

ExitInOrder::ExitInOrder(std::function<void()> stop)
{
    static const bool registered = ::on_exit(onExit, nullptr) == 0;
    std::lock_guard lock(g_mutex);
    g_stop = std::move(stop);
    g_armed = registered;
    g_previousHandler = qInstallMessageHandler(onMessage);
}

ExitInOrder::~ExitInOrder()
{
    std::lock_guard lock(g_mutex);
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    g_armed = false;
    g_stop = nullptr;
}

} // namespace zs
