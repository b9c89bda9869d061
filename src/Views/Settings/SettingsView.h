#pragma once

#include <functional>
#include <QString>
#include <QTabWidget>

namespace zs {

class GeneralSettingsView;
class HotkeyRegistrationStatus;
class IndexSettingsView;
class IndexStatusStore;
class IndexViewModel;
class LaunchAtLoginService;
class NotificationCenter;
class UserDefaults;

// The whole content of a settings window: the tabs "通用", "索引" and "书签", the first
// shown first; never smaller than 520 by 400. Main thread only.
class SettingsView : public QTabWidget {
    Q_OBJECT
public:
    // Builds the bookmark tab's content, parented to `parent`.
    using TabFactory = std::function<QWidget*(QWidget* parent)>;

    // What the tabs work on. Every pointer is required and must outlive the view.
    struct Inputs {
        IndexViewModel* indexViewModel = nullptr; // the program's one
        IndexStatusStore* indexStatus = nullptr;  // the program's index status
        LaunchAtLoginService* launchService = nullptr;
        HotkeyRegistrationStatus* hotkeyStatus = nullptr; // the hot-key manager's
        UserDefaults* defaults = nullptr;                 // hot key, "AutoCloseOnFocusLoss"
        NotificationCenter* notifications = nullptr;      // where a new hot key is posted
        QString dataFolder;                               // the folder of the program's files
        // The bookmark tab; an empty tab when not given.
        TabFactory bookmarkTab;
    };

    explicit SettingsView(const Inputs& inputs, QWidget* parent = nullptr);

    GeneralSettingsView* generalTab() const { return m_general; }
    IndexSettingsView* indexTab() const { return m_index; }

private:
    GeneralSettingsView* m_general = nullptr;
    IndexSettingsView* m_index = nullptr;
};

} // namespace zs
