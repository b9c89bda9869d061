#pragma once

#include <optional>

namespace zs {

// The command line, read before any window exists so that --help works without a
// display: --help and --version print and give 0, an unknown option or argument prints
// one line on standard error and gives 2; no value means "start the program".
std::optional<int> handleCommandLine(int argc, char** argv);

// Picks Qt's platform before the application object: xcb whenever an X display is
// there (also under XWayland), because the global hot key is an X11 key grab; an
// explicit QT_QPA_PLATFORM is left alone. Returns false, after one line on standard
// error, when there is no display at all.
bool chooseDisplayPlatform();

} // namespace zs
