/*
 * Exercises the tray menu without needing a real tray: entries are triggered, keys are sent to the
 * open menu and the tray signal is emitted by hand. QTest calls init() before and cleanup() after
 * each test function, so the counters start from zero and a manager never outlives its test. The
 * two actions given to the manager only count their calls. What setup() reports is captured and
 * kept for the test that covers a desktop without a tray.
 */
#include "support/MessageCapture.h"
#include "Views/MenuBar/MenuBarManager.h"
#include "Views/SearchWindow/SearchWindowController.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

using namespace zs;

class tst_MenuBarManager : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menuHasTheFiveEntries();
    void entriesCallTheirActions();
    void shortcutsWorkWhileTheMenuIsOpen();
    void quitEndsTheEventLoop();
    void leftClickPopsUpTheMenu();
    void withoutTrayOneLineOnStandardError();
    void iconIsDrawnAtTraySizes();

private:
    std::unique_ptr<MenuBarManager> m_manager;
    int m_searches = 0;
    int m_settings = 0;
    // The result of setup(); the test for the missing tray is skipped when it is true.
    bool m_hasTray = false;
    QByteArray m_diagnostics;
};

void tst_MenuBarManager::init()
{
    m_searches = 0;
    m_settings = 0;
    m_manager = std::make_unique<MenuBarManager>();
    // Starts after the manager is constructed, so m_diagnostics holds only what is logged during
    // setup().
    test::MessageCapture capture;
    // Both lambdas keep a pointer to this test object, which is fine because cleanup() destroys
    // the manager first.
    m_hasTray = m_manager->setup([this] { ++m_searches; }, [this] { ++m_settings; });
    m_diagnostics = capture.text();
}

void tst_MenuBarManager::cleanup()
{
    m_manager.reset();
}

void tst_MenuBarManager::menuHasTheFiveEntries()
{
    // actions() lists separators too: the five are three entries at 0, 2 and 4 with separators at
    // 1 and 3.
    const QList<QAction*> entries = m_manager->menu()->actions();
    QCOMPARE(entries.size(), 5);
    QCOMPARE(entries[0]->text(), QStringLiteral("搜索文件..."));
    QVERIFY(entries[0]->shortcut().isEmpty());
    QVERIFY(entries[1]->isSeparator());
    QCOMPARE(entries[2]->text(), QStringLiteral("偏好设置..."));
    QCOMPARE(entries[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QVERIFY(entries[3]->isSeparator());
    QCOMPARE(entries[4]->text(), QStringLiteral("退出 Zentrova Search"));
    QCOMPARE(entries[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QVERIFY(entries[4]->icon().isNull());
    QCOMPARE(m_manager->trayIcon()->toolTip(), QStringLiteral("Zentrova Search - 快速文件搜索"));
    QCOMPARE(m_manager->trayIcon()->contextMenu(), m_manager->menu());
}

void tst_MenuBarManager::entriesCallTheirActions()
{
    const QList<QAction*> entries = m_manager->menu()->actions();
    // Triggered twice here and once below, so swapped callbacks would show up as 1 and 2 instead
    // of 2 and 1.
    entries[0]->trigger();
    entries[0]->trigger();
    entries[2]->trigger();
    QCOMPARE(m_searches, 2);
    QCOMPARE(m_settings, 1);
}

void tst_MenuBarManager::shortcutsWorkWhileTheMenuIsOpen()
{
    QMenu* menu = m_manager->menu();
    // popup() returns at once, unlike exec(), which would block here until the menu closes.
    menu->popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::keyClick(menu, Qt::Key_Comma, Qt::ControlModifier);
    QCOMPARE(m_settings, 1);
    QVERIFY(!menu->isVisible());
    QCOMPARE(m_searches, 0);
}

void tst_MenuBarManager::quitEndsTheEventLoop()
{
    // The search panel only hides when asked to close; quitting must not stop at it.
    SearchPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QMenu* menu = m_manager->menu();
    // The zero timer fires only once exec() is running. A quit requested before that would have no
    // effect on the loop started later.
    QTimer::singleShot(0, menu, [menu] {
        menu->popup(QPoint(100, 100));
        QTest::keyClick(menu, Qt::Key_Q, Qt::ControlModifier);
    });
    // Bound: a quit that does not happen fails here instead of hanging the run.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    // The exit code tells the two endings apart: 0 comes from the quit entry, 1 from the time
    // limit above.
    QCOMPARE(QCoreApplication::exec(), 0);
}

void tst_MenuBarManager::leftClickPopsUpTheMenu()
{
    // The menu must open within the signal's handler, since its visibility is checked with no
    // event loop in between.
    emit m_manager->trayIcon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(m_manager->menu()->isVisible());
    m_manager->menu()->close();
}

void tst_MenuBarManager::withoutTrayOneLineOnStandardError()
{
    if (m_hasTray)
        QSKIP("this desktop has a tray");
    // The program's own line; Qt's may come beside it.
    QCOMPARE(m_diagnostics.count("\nzs.") + int(m_diagnostics.startsWith("zs.")), 1);
    QVERIFY(m_diagnostics.contains("zs.views: no system tray"));
}

void tst_MenuBarManager::iconIsDrawnAtTraySizes()
{
    const QIcon icon = MenuBarManager::makeMenuBarIcon(Qt::white, Qt::black);
    const QImage image = icon.pixmap(22, 22).toImage();
    QCOMPARE(image.size(), QSize(22, 22));
    bool white = false;
    bool black = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // White must be fully opaque somewhere, while black may be partly transparent, as long
            // as alpha exceeds 100. One matching pixel of each is enough.
            white |= c.alpha() == 255 && c.lightness() > 200;
            black |= c.alpha() > 100 && c.lightness() < 60;
        }
    }
    QVERIFY(white);
    QVERIFY(black);
}

QTEST_MAIN(tst_MenuBarManager)
#include "tst_MenuBarManager.moc"
