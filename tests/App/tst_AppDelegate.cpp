/*
 * Checks the delegate's launch, panel, hot key, settings window and termination against a fake key
 * backend and parts that only write to a log. init() makes a fresh key manager, makeDelegate()
 * fills the Parts with lambdas that append to m_log or count calls, and a test then calls the
 * delegate, posts to m_center or presses the key. Effects that are put off to a later turn appear
 * only once runQueuedJobs() has delivered the posted events. The delegate holds raw pointers to
 * the manager and the centre, so it must be gone before cleanup() resets the manager.
 */
#include "App/AppDelegate.h"
#include "Core/Hotkey/GlobalHotkeyManager.h"
#include "Core/Hotkey/HotkeyRegistrationStatus.h"
#include "Core/Support/NotificationCenter.h"
#include "support/FakeHotkeyBackend.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace zs;
using zs::test::FakeHotkeyBackend;

namespace {

// Delivers posted events directly and enters no event loop, so timers and window system events are
// not handled here.
void runQueuedJobs()
{
    // Jobs may queue further jobs (the hot key's action queues the panel's show).
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

struct FakePanel : PanelPresenter {
    explicit FakePanel(QStringList& log) : log(log) {}
    void showWindow() override { log << "show"; }
    QStringList& log;
};

} // namespace

class tst_AppDelegate : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void launchRunsTheStepsInOrder();
    void withoutTrayThePanelShowsOnce();
    void trayActionsShowPanelAndSettings();
    void hotkeyShowsThePanelInALaterTurn();
    void hotkeyChangeRegistersTheNewKey();
    void hotkeyChangeWithAnotherObjectIsIgnored_data();
    void hotkeyChangeWithAnotherObjectIsIgnored();
    void settingsWindowIsRaisedWhileShown();
    void settingsWindowIsRebuiltWhenClosedOrMinimized_data();
    void settingsWindowIsRebuiltWhenClosedOrMinimized();
    void terminationReleasesTheKeyThenStopsTheIndex();

private:
    std::unique_ptr<AppDelegate> makeDelegate(bool hasTray = true);

    // Declared before m_hotkeys, which points at it, so that it is destroyed after the manager.
    FakeHotkeyBackend m_backend;
    HotkeyRegistrationStatus m_hotkeyStatus;
    std::unique_ptr<GlobalHotkeyManager> m_hotkeys;
    NotificationCenter m_center;
    QStringList m_log;
    // The test's own copies of the tray actions. They outlive the delegate, which lets a test call
    // them after it is gone.
    std::function<void()> m_traySearch;
    std::function<void()> m_traySettings;
    int m_settingsBuilt = 0;
};

void tst_AppDelegate::init()
{
    // Assigns in place, so the address given to the manager stays the same. No manager exists at
    // this point, as cleanup() has reset the previous one.
    m_backend = FakeHotkeyBackend{};
    m_hotkeys = std::make_unique<GlobalHotkeyManager>(&m_backend, m_hotkeyStatus);
    m_log.clear();
    m_settingsBuilt = 0;
}

void tst_AppDelegate::cleanup()
{
    // What is still queued runs here, after the manager is gone, and so cannot spill into the next
    // test.
    m_hotkeys.reset();
    runQueuedJobs();
}

std::unique_ptr<AppDelegate> tst_AppDelegate::makeDelegate(bool hasTray)
{
    AppDelegate::Parts parts;
    parts.setupTray = [this, hasTray](std::function<void()> search,
                                      std::function<void()> settings) {
        m_log << "tray";
        m_traySearch = std::move(search);
        m_traySettings = std::move(settings);
        // False makes the launch end with a show of the panel, as withoutTrayThePanelShowsOnce()
        // expects.
        return hasTray;
    };
    parts.makePanel = [this] {
        m_log << "panel";
        return std::make_unique<FakePanel>(m_log);
    };
    parts.loadHotkey = [this] {
        m_log << "hotkey";
        return HotkeyConfiguration{49, 0x1800};
    };
    parts.startIndex = [this] { m_log << "index start"; };
    parts.stopIndex = [this] {
        // The entry carries the order of two events: were the key still held when the index stops,
        // the text would differ and a comparison with plain "index stop" would fail.
        m_log << (m_backend.holding ? "index stop, key held" : "index stop");
    };
    parts.makeSettingsContent = [this] {
        // Counted before the label is made, so the first window reads "settings 1" and a rebuilt
        // one "settings 2".
        ++m_settingsBuilt;
        return new QLabel(QStringLiteral("settings %1").arg(m_settingsBuilt));
    };
    parts.hotkeys = m_hotkeys.get();
    parts.notifications = &m_center;
    return std::make_unique<AppDelegate>(std::move(parts));
}

void tst_AppDelegate::launchRunsTheStepsInOrder()
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    runQueuedJobs();
    QCOMPARE(m_log, (QStringList{"tray", "panel", "hotkey", "index start"}));
    QVERIFY(m_backend.holding);
    QCOMPARE(m_backend.held, (std::pair<quint32, quint32>(49, 0x1800)));
}

void tst_AppDelegate::withoutTrayThePanelShowsOnce()
{
    auto delegate = makeDelegate(false);
    delegate->applicationDidFinishLaunching();
    runQueuedJobs();
    // The extra "show" comes last, after the index start, and just once even though all queued
    // jobs have run.
    QCOMPARE(m_log, (QStringList{"tray", "panel", "hotkey", "index start", "show"}));
}

void tst_AppDelegate::trayActionsShowPanelAndSettings()
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    m_log.clear();
    m_traySearch();
    // Compared without running queued jobs: the tray action shows the panel within the call,
    // unlike the hot key.
    QCOMPARE(m_log, QStringList{"show"});
    m_traySettings();
    QVERIFY(delegate->settingsWindow());
    QVERIFY(delegate->settingsWindow()->isVisible());
    // Held weakly: after the delegate is gone the actions do nothing.
    delegate.reset();
    m_traySearch();
    m_traySettings();
    // Destroying the delegate stops the index even without applicationWillTerminate(). The two
    // late calls add no second "show".
    QCOMPARE(m_log, (QStringList{"show", "index stop"}));
}

void tst_AppDelegate::hotkeyShowsThePanelInALaterTurn()
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    m_log.clear();
    QVERIFY(m_backend.press());
    // Still empty right after the press, so the action was queued and not run inside the backend's
    // callback.
    QCOMPARE(m_log, QStringList{});
    runQueuedJobs();
    QCOMPARE(m_log, QStringList{"show"});
}

void tst_AppDelegate::hotkeyChangeRegistersTheNewKey()
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    m_center.post(NotificationCenter::hotkeyConfigChanged(),
                  QVariant::fromValue(HotkeyConfiguration{3, 0x300}));
    runQueuedJobs();
    QCOMPARE(m_backend.held, (std::pair<quint32, quint32>(3, 0x300)));
    m_log.clear();
    QVERIFY(m_backend.press());
    runQueuedJobs();
    QCOMPARE(m_log, QStringList{"show"});
}

void tst_AppDelegate::hotkeyChangeWithAnotherObjectIsIgnored_data()
{
    QTest::addColumn<QVariant>("object");
    QTest::newRow("none") << QVariant();
    // 768 is 0x300, so this names the same key that hotkeyChangeRegistersTheNewKey() gets
    // accepted. Only the type differs: text instead of a HotkeyConfiguration.
    QTest::newRow("text") << QVariant(QStringLiteral(R"({"keyCode":3,"modifiers":768})"));
    QTest::newRow("number") << QVariant(3);
    QTest::newRow("JSON bytes") << QVariant(QByteArray(R"({"keyCode":3,"modifiers":768})"));
}

void tst_AppDelegate::hotkeyChangeWithAnotherObjectIsIgnored()
{
    QFETCH(QVariant, object);
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    const int grabs = m_backend.grabs;
    m_center.post(NotificationCenter::hotkeyConfigChanged(), object);
    runQueuedJobs();
    // The count would also reveal a release and new grab of the same key, which the held pair
    // alone cannot show.
    QCOMPARE(m_backend.grabs, grabs);
    QCOMPARE(m_backend.held, (std::pair<quint32, quint32>(49, 0x1800)));
    QVERIFY(m_backend.holding);
}

void tst_AppDelegate::settingsWindowIsRaisedWhileShown()
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    m_center.post(NotificationCenter::showSettingsWindow());
    runQueuedJobs();
    QPointer<QWidget> window = delegate->settingsWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Zentrova Search 偏好设置"));
    QCOMPARE(window->size(), QSize(560, 440));
    const QRect area = window->screen()->availableGeometry();
    // QRect::center() rounds to whole pixels: a window 560 wide at x 0 spans 0 to 559 and has its
    // centre at 279. A distance of 2 allows one pixel on each axis.
    QVERIFY2((window->geometry().center() - area.center()).manhattanLength() <= 2,
             "centred on its screen");

    m_center.post(NotificationCenter::showSettingsWindow());
    m_center.post(NotificationCenter::showSettingsWindow());
    runQueuedJobs();
    // Same pointer and a build count of 1: two further requests reuse the visible window.
    QCOMPARE(delegate->settingsWindow(), window.data());
    QCOMPARE(m_settingsBuilt, 1);
}

void tst_AppDelegate::settingsWindowIsRebuiltWhenClosedOrMinimized_data()
{
    QTest::addColumn<bool>("minimize");
    QTest::newRow("closed") << false;
    QTest::newRow("minimized") << true;
}

void tst_AppDelegate::settingsWindowIsRebuiltWhenClosedOrMinimized()
{
    QFETCH(bool, minimize);
    // Closing the last window could otherwise ask the application to quit. The setting is
    // application-wide and stays off for the tests that follow.
    QApplication::setQuitOnLastWindowClosed(false);
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    delegate->showSettingsWindow();
    QPointer<QWidget> first = delegate->settingsWindow();
    if (minimize) {
        first->showMinimized();
    } else {
        QVERIFY(first->close());
    }
    QVERIFY(first); // closing keeps the window object

    delegate->showSettingsWindow();
    QWidget* second = delegate->settingsWindow();
    // The first window's deferred delete has not been delivered yet, so its address cannot have
    // been reused and differing pointers do mean two windows.
    QVERIFY(second != first.data());
    QVERIFY(second->isVisible());
    QCOMPARE(m_settingsBuilt, 2);
    QCOMPARE(second->findChild<QLabel*>()->text(), QStringLiteral("settings 2"));
    // Asked for by type, because a plain sendPostedEvents() at this loop level leaves deferred
    // deletes in the queue.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull()); // deleted later
}

void tst_AppDelegate::terminationReleasesTheKeyThenStopsTheIndex()
{
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    m_log.clear();
    delegate->applicationWillTerminate();
    QCOMPARE(m_log, QStringList{"index stop"});
    QVERIFY(!m_backend.holding);
    QVERIFY(!m_backend.press());
    delegate.reset(); // no second stop
    QCOMPARE(m_log, QStringList{"index stop"});
}

QTEST_MAIN(tst_AppDelegate)
#include "tst_AppDelegate.moc"
