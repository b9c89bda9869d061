#pragma once

#include "Core/Hotkey/HotkeyConfiguration.h"

#include <functional>
#include <memory>
#include <QObject>
#include <QPointer>

class QWidget;

namespace zs {

class GlobalHotkeyManager;
class NotificationCenter;
class WindowHints;

// What the delegate needs of the search panel: showing it (front, active); never hiding.
class PanelPresenter {
public:
    virtual ~PanelPresenter() = default;
    virtual void showWindow() = 0;
};

// Starts and ends the program as a tray application: builds the tray item, the search
// panel, the global hot key and the two notification observers, starts the index, opens
// the settings window on request, and at the end releases the hot key and stops the
// index. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Parts {
        // Makes the search panel's controller, panel hidden (launch step 4).
        std::function<std::unique_ptr<PanelPresenter>()> makePanel;
        // Each settings window's content, built anew for every new window.
        std::function<QWidget*()> makeSettingsContent;
        // The index start-up (not awaited) and the bounded index shutdown.
        std::function<void()> startIndex;
        std::function<void()> stopIndex;
        // Makes the tray item with the two actions; false when the desktop has no tray
        // (and when this is empty).
        std::function<bool(std::function<void()> onShowSearch,
                           std::function<void()> onShowSettings)>
            setupTray;
        // The stored hot key; required.
        std::function<HotkeyConfiguration()> loadHotkey;
        // Takes the hot key; required, must outlive the delegate.
        GlobalHotkeyManager* hotkeys = nullptr;
        // Where the two notifications are observed; required, must outlive the delegate.
        NotificationCenter* notifications = nullptr;
        // Window-manager requests (activation past focus-stealing prevention); may be null.
        WindowHints* hints = nullptr;
    };

    // Throws std::invalid_argument when a required part is missing.
    explicit AppDelegate(Parts parts, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence, in order: tray item, panel controller, hot key, the
    // "ZentrovaSearch.showSettingsWindow" and "ZentrovaSearch.hotkeyConfigChanged"
    // observers, index start-up. Without a tray the panel is shown once, so the program
    // can be reached.
    void applicationDidFinishLaunching();

    // Shows the panel in a later turn of the main loop (the tray, the hot key and a
    // second start of the program all come here).
    void showPanel();

    // Brings the settings window forward when it is shown and not minimized; otherwise
    // builds a new one (560×440, centred, "Zentrova Search 偏好设置") with new content and
    // deletes the old one later.
    void showSettingsWindow();
    QWidget* settingsWindow() const { return m_settingsWindow; }

    // Registers the hot key again with `config` and a new show-panel action.
    void reregisterHotkey(const HotkeyConfiguration& config);

    // Releases the hot key at once, then stops the index within its bound.
    void applicationWillTerminate();

    PanelPresenter* panel() const { return m_panel.get(); }

    static QString settingsWindowTitle() { return QStringLiteral("Zentrova Search 偏好设置"); }

private:
    std::function<void()> showPanelAction();

    Parts m_parts;
    std::unique_ptr<PanelPresenter> m_panel;
    QPointer<QWidget> m_settingsWindow;
    bool m_terminated = false;
};

} // namespace zs
