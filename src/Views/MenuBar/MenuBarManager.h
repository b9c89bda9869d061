#pragma once

#include <functional>
#include <memory>
#include <QObject>

class QAction;
class QColor;
class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace zs {

// The program's item in the desktop's system tray: a magnifying glass whose menu shows
// the search panel, opens the settings and quits. It knows neither window: the
// application gives it the two actions. Main thread only.
class MenuBarManager : public QObject {
    Q_OBJECT
public:
    MenuBarManager();
    ~MenuBarManager() override;

    // Stores the two actions (replacing earlier ones), then makes the tray item with its
    // tool tip "Zentrova Search - 快速文件搜索" and menu. A left click on the icon pops the
    // menu up as a right click does. When the desktop has no tray, prints one line on
    // standard error and returns false: the caller then shows its panel, so the program
    // is never out of reach. The item appears by itself if a tray comes later.
    bool setup(std::function<void()> onShowSearch, std::function<void()> onShowSettings);

    void handleSearch();
    void handleSettings();
    void handleQuit();

    QSystemTrayIcon* trayIcon() const { return m_trayIcon.get(); }
    QMenu* menu() const { return m_menu.get(); }

    // The monochrome magnifying glass, drawn in `color` with a thin rim in `halo`.
    static QIcon makeMenuBarIcon(const QColor& color, const QColor& halo);

private:
    void buildMenu();

    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    std::function<void()> m_onShowSearch;
    std::function<void()> m_onShowSettings;
};

} // namespace zs
