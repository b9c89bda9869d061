#include "App/ExitInOrder.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace zs {

namespace {

std::mutex g_mutex;
std::function<void()> g_stop;
bool g_armed = false;

void onExit(int status, void*)
{
    std::function<void()> stop;
    {
        std::lock_guard lock(g_mutex);
        if (!g_armed)
            return;
        g_armed = false;
        stop = std::move(g_stop);
    }
    if (stop)
        stop();
    // The program's objects on main()'s stack still live and workers past their bound
    // may still run: destroying the statics under them is what must not happen.
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace

ExitInOrder::ExitInOrder(std::function<void()> stop)
{
    static const bool registered = ::on_exit(onExit, nullptr) == 0;
    std::lock_guard lock(g_mutex);
    g_stop = std::move(stop);
    g_armed = registered;
}

ExitInOrder::~ExitInOrder()
{
    std::lock_guard lock(g_mutex);
    g_armed = false;
    g_stop = nullptr;
}

} // namespace zs
