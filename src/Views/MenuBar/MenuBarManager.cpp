#include "Views/MenuBar/MenuBarManager.h"

#include "Views/Common/Icons.h"
#include "Views/Logging.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

static void initMenuBarResources()
{
    Q_INIT_RESOURCE(MenuBar);
}

namespace zs {

namespace {

// A popup menu holds the keyboard while open, so the window's shortcut map never sees
// Ctrl+, or Ctrl+Q there: the menu matches its items' shortcuts itself.
class ShortcutMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const QKeySequence pressed(event->keyCombination());
        for (QAction* action : actions()) {
            if (action->isEnabled() && !action->shortcut().isEmpty() &&
                action->shortcut() == pressed) {
                event->accept();
                close();
                action->trigger();
                return;
            }
        }
        QMenu::keyPressEvent(event);
    }
};

// The drawing's shape at `size` pixels, every opaque pixel in `color`.
QPixmap shapeIn(QSvgRenderer& renderer, int size, const QColor& color)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    return pixmap;
}

} // namespace

MenuBarManager::MenuBarManager() = default;
MenuBarManager::~MenuBarManager() = default;

QIcon MenuBarManager::makeMenuBarIcon(const QColor& color, const QColor& halo)
{
    initMenuBarResources();
    QSvgRenderer renderer(QStringLiteral(":/icons/zentrova-search.svg"));
    QIcon icon;
    for (int size : {16, 18, 22, 24, 32, 48, 64}) {
        // The drawing is one colour: its shape in `color`, over a one-pixel rim in `halo`.
        const QPixmap rim = shapeIn(renderer, size, halo);
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        for (const QPoint offset : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)}) {
            painter.drawPixmap(offset, rim);
        }
        painter.drawPixmap(0, 0, shapeIn(renderer, size, color));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void MenuBarManager::buildMenu()
{
    m_menu = std::make_unique<ShortcutMenu>();
    QAction* search = m_menu->addAction(symbolIcon(QStringLiteral("magnifyingglass")),
                                        QStringLiteral("搜索文件..."));
    connect(search, &QAction::triggered, this, &MenuBarManager::handleSearch);
    m_menu->addSeparator();
    QAction* settings =
        m_menu->addAction(symbolIcon(QStringLiteral("gearshape")), QStringLiteral("偏好设置..."));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, &MenuBarManager::handleSettings);
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(QStringLiteral("退出 Zentrova Search"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &MenuBarManager::handleQuit);
}

bool MenuBarManager::setup(std::function<void()> onShowSearch, std::function<void()> onShowSettings)
{
    m_onShowSearch = std::move(onShowSearch);
    m_onShowSettings = std::move(onShowSettings);
    buildMenu();

    m_trayIcon = std::make_unique<QSystemTrayIcon>();
    // A tray's colour is the desktop's secret: a light glyph with a dark rim reads on
    // light and dark panels alike.
    m_trayIcon->setIcon(makeMenuBarIcon(QColor(0xf2, 0xf2, 0xf2), QColor(0, 0, 0, 150)));
    m_trayIcon->setToolTip(QStringLiteral("Zentrova Search - 快速文件搜索"));
    m_trayIcon->setContextMenu(m_menu.get());
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    m_menu->popup(QCursor::pos());
                }
            });
    m_trayIcon->show();

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCWarning(lcViews, "no system tray on this desktop; showing the search panel instead "
                           "(run zentrova-search again to bring it back)");
        return false;
    }
    return true;
}

void MenuBarManager::handleSearch()
{
    if (m_onShowSearch) {
        m_onShowSearch();
    }
}

void MenuBarManager::handleSettings()
{
    if (m_onShowSettings) {
        m_onShowSettings();
    }
}

void MenuBarManager::handleQuit()
{
    // Not quit(): a GUI application's quit() first asks every window to close and gives
    // up when one refuses, and the search panel refuses (it only hides).
    QCoreApplication::exit(0);
}

} // namespace zs
