#include "Views/MenuBar/MenuBarManager.h"

#include "Views/Common/Icons.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

#include <cstdio>

static void initMenuBarResources() { Q_INIT_RESOURCE(MenuBar); }

namespace zs {

MenuBarManager& MenuBarManager::shared()
{
    static auto* manager = new MenuBarManager;
    return *manager;
}

MenuBarManager::MenuBarManager() = default;
MenuBarManager::~MenuBarManager() = default;

QIcon MenuBarManager::makeMenuBarIcon(const QColor& color)
{
    initMenuBarResources();
    QSvgRenderer renderer(QStringLiteral(":/icons/zentrova-search.svg"));
    QIcon icon;
    for (int size : {16, 18, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        // The drawing is one colour: repaint it in the tray's text colour, as a template
        // image takes the colour of the bar it sits in.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void MenuBarManager::buildMenu()
{
    m_menu = std::make_unique<QMenu>();
    QAction* search = m_menu->addAction(symbolIcon(QStringLiteral("magnifyingglass")),
                                        QStringLiteral("搜索文件..."));
    connect(search, &QAction::triggered, this, &MenuBarManager::handleSearch);
    m_menu->addSeparator();
    QAction* settings = m_menu->addAction(symbolIcon(QStringLiteral("gearshape")),
                                          QStringLiteral("偏好设置..."));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, &MenuBarManager::handleSettings);
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(QStringLiteral("退出 Zentrova Search"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &MenuBarManager::handleQuit);
}

bool MenuBarManager::setup(std::function<void()> onShowSearch,
                           std::function<void()> onShowSettings)
{
    m_onShowSearch = std::move(onShowSearch);
    m_onShowSettings = std::move(onShowSettings);
    buildMenu();

    m_trayIcon = std::make_unique<QSystemTrayIcon>();
    m_trayIcon->setIcon(makeMenuBarIcon(QApplication::palette().color(QPalette::WindowText)));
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
        std::fprintf(stderr, "Zentrova Search: no system tray on this desktop; showing the search "
                             "panel instead (run zentrova-search again to bring it back)\n");
        std::fflush(stderr);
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
    QCoreApplication::quit();
}

} // namespace zs
