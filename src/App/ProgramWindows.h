#pragma once

#include "Views/SearchWindow/SearchWindowController.h"

#include <functional>
#include <memory>

class QWidget;

namespace zs {

class AppEnvironment;
class FileOperationService;
class LaunchAtLoginService;

// The windows' contents over the program's object graph. Everything passed in must
// outlive what the factories build.

// The search panel's content: the search view over the graph's view models, acting on
// files through `files`.
SearchWindowController::ContentFactory searchPanelContent(AppEnvironment& environment,
                                                          FileOperationService& files);

// A settings window's content, built anew for each window.
std::function<QWidget*()> settingsWindowContent(AppEnvironment& environment,
                                                LaunchAtLoginService& launchAtLogin);

} // namespace zs
