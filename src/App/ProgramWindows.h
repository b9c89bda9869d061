#pragma once

#include "Views/SearchWindow/SearchWindowController.h"

#include <functional>
#include <memory>

class QWidget;

namespace zs {

class AppEnvironment;
class FileOperationService;
class HotkeyRegistrationStatus;
class LaunchAtLoginService;
class NotificationCenter;

// The windows' contents over the program's object graph. Everything passed in must
// outlive what the factories build.

// The search panel's content: the search view over the graph's view models, acting on
// files through `files` and asking for the settings window through `notifications`.
SearchWindowController::ContentFactory searchPanelContent(AppEnvironment& environment,
                                                          FileOperationService& files,
                                                          NotificationCenter& notifications);

// A settings window's content, built anew for each window: it shows `hotkeyStatus` and
// posts a new hot key to `notifications`.
std::function<QWidget*()> settingsWindowContent(AppEnvironment& environment,
                                                LaunchAtLoginService& launchAtLogin,
                                                HotkeyRegistrationStatus& hotkeyStatus,
                                                NotificationCenter& notifications);

} // namespace zs
