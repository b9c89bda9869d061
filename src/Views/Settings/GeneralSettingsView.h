#pragma once

#include "Core/Hotkey/HotkeyConfiguration.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace zs {

class HotkeyRecorderView;
class HotkeyRegistrationStatus;
class LaunchAtLoginService;
class NotificationCenter;
class UserDefaults;

// The settings tab "通用": launch at login, the global hot key with its reset, whether
// the search panel hides when it loses focus, the version and the data folder.
//
// It stores a new hot key and posts "ZentrovaSearch.hotkeyConfigChanged" with it; it
// never registers the key itself. While the last registration failed it says so under
// the recorder. Every control takes effect at once. Main thread only.
class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    // The user-defaults key of the auto-hide switch; false when absent.
    static QString autoCloseKey() { return QStringLiteral("AutoCloseOnFocusLoss"); }
    // The program's version; `--version` prints the same.
    static QString versionText() { return QStringLiteral("1.0.0"); }
    static QString hotkeyTakenText() { return QStringLiteral("该快捷键可能已被其他应用占用"); }

    // Every reference must outlive the tab. The hot key shown starts as the one stored
    // in `defaults`; `dataFolder` is the folder of the program's files, shown with "~"
    // for the home folder.
    GeneralSettingsView(LaunchAtLoginService& launchService, HotkeyRegistrationStatus& hotkeyStatus,
                        UserDefaults& defaults, NotificationCenter& notifications,
                        const QString& dataFolder, QWidget* parent = nullptr);

    // The combination shown.
    HotkeyConfiguration hotkeyConfiguration() const { return m_hotkeyConfig; }
    // Shows `config`. When it differs from the one shown it is saved and posted; an
    // equal value does nothing. The recorder reaches storage only through here.
    void setHotkeyConfiguration(const HotkeyConfiguration& config);
    // "恢复默认": shows the default, saves it and posts it. When another combination
    // was shown, the change itself saves and posts it once more.
    void resetHotkey();

    // `folder` with the home folder written "~", ending in "/": "~/.local/share/x/".
    static QString displayedFolder(const QString& folder, const QString& home);

private:
    void saveAndPost(const HotkeyConfiguration& config);
    void showLaunchState();
    void showRegistration(bool registered);

    LaunchAtLoginService& m_launchService;
    UserDefaults& m_defaults;
    NotificationCenter& m_notifications;
    HotkeyConfiguration m_hotkeyConfig;

    QCheckBox* m_launchAtLogin = nullptr;
    HotkeyRecorderView* m_recorder = nullptr;
    QLabel* m_hotkeyWarning = nullptr;
};

} // namespace zs
