// The settings window at the size the program opens it, in each main state: every
// label, box and button must have the room its text needs. With ZS_SCREENSHOT_PAUSE set
// (scripts/settings-screenshots.sh, under a real X server) it also stops at each state,
// prints "READY <name>" and goes on after a line on standard input, so the script can
// take a picture of the screen.
#include "Core/Hotkey/HotkeyRegistrationStatus.h"
#include "Core/Index/IndexStatus.h"
#include "Core/Support/NotificationCenter.h"
#include "Core/Support/UserDefaults.h"
#include "Services/LaunchAtLoginService.h"
#include "support/ui/BookmarkTestSupport.h"
#include "support/ui/FakeIndexController.h"
#include "support/ui/FakeLoginItemBackend.h"
#include "ViewModels/IndexViewModel.h"
#include "Views/Common/Icons.h"
// The bookmark tab's header needs its sheet type whole.
#include "Views/SearchWindow/BookmarkSheets.h"
#include "Views/Settings/BookmarkSettingsView.h"
#include "Views/Settings/SettingsView.h"

#include <cstdio>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QVBoxLayout>

using namespace zs;

// Builds one SettingsView over fake backends and a temporary settings file, then walks it through
// a fixed series of states by changing the objects it watches. The shoot lambda treats each state
// alike: select the tab, let layouts settle, measure with checkRoom, then wait in pauseFor. QFAIL
// returns only from checkRoom, so a failed state is recorded and the later ones still run. States
// build on one another, so their order matters: the error state, for example, ends the rebuild
// begun for the indexing state.
class tst_SettingsWindowLook : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eachStateHasRoomForItsTexts();

private:
    // Fails for a visible label or button in `tab` narrower than its text.
    void checkRoom(QWidget* tab, const QString& state);
    void pauseFor(const QString& name);
};

void tst_SettingsWindowLook::initTestCase()
{
    installIconThemeFallback();
    // Set before the widgets are built, so number and date texts that follow the default locale do
    // not depend on the machine's own language.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

// Compares each shown widget's actual size with its minimumSizeHint(), which for labels and
// buttons comes from text, font and style. It stops at the first widget that fails, so a run names
// at most one per state.
void tst_SettingsWindowLook::checkRoom(QWidget* tab, const QString& state)
{
    for (QWidget* w : tab->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        auto* label = qobject_cast<QLabel*>(w);
        auto* button = qobject_cast<QAbstractButton*>(w);
        // Wrapping labels are left out because they can trade width for lines; empty ones have
        // nothing to cut. A button is checked even when its text is empty.
        if ((!label || label->wordWrap() || label->text().isEmpty()) && !button)
            continue;
        const QString text = label ? label->text() : button->text();
        if (w->width() < w->minimumSizeHint().width() ||
            w->height() < w->minimumSizeHint().height())
            QFAIL(qPrintable(QStringLiteral("%1: \"%2\" is %3×%4, needs %5×%6")
                                 .arg(state, text)
                                 .arg(w->width())
                                 .arg(w->height())
                                 .arg(w->minimumSizeHint().width())
                                 .arg(w->minimumSizeHint().height())));
        // Inside the window, not cut off at its right edge.
        const QPoint right = w->mapTo(tab->window(), QPoint(w->width(), 0));
        // The mapped point is one past the last pixel, so equality passes: in a 560 pixel window a
        // label at x 500 may be 60 wide, not 61. The bottom edge is not compared, as scrolled
        // content may lie below it.
        if (right.x() > tab->window()->width())
            QFAIL(qPrintable(QStringLiteral("%1: \"%2\" runs past the window").arg(state, text)));
    }
}

void tst_SettingsWindowLook::pauseFor(const QString& name)
{
    if (qEnvironmentVariableIsEmpty("ZS_SCREENSHOT_PAUSE"))
        return;
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    std::printf("READY %s\n", qPrintable(name));
    // Into a pipe stdout is buffered in blocks; without the flush the script would wait for READY
    // while this process waits for its answer.
    std::fflush(stdout);
    QTextStream(stdin).readLine();
}

void tst_SettingsWindowLook::eachStateHasRoomForItsTexts()
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.ini"));
    test::FakeIndexController index;
    IndexViewModel vm(index, defaults);
    IndexStatusStore status;
    test::FakeLoginItemBackend::State login;
    LaunchAtLoginService launch(std::make_unique<test::FakeLoginItemBackend>(login));
    HotkeyRegistrationStatus hotkeyStatus;
    NotificationCenter center;
    test::BookmarkFixture bookmarks;

    IndexConfiguration config = vm.configuration();
    config.includedPaths
        << QDir::homePath() + "/Documents/Projects/2026/a-rather-long-folder-name-that-cannot-fit/"
                              "sources/and/more/levels/below/it";
    vm.setConfiguration(config);

    // Declared after the objects the view points to, so it and its child views are destroyed
    // before them.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Zentrova Search 偏好设置"));
    window.resize(560, 440);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* settings = new SettingsView({&vm, &status, &launch, &hotkeyStatus, &defaults, &center,
                                       QDir::homePath() + "/.local/share/Zentrova Search",
                                       [&bookmarks](QWidget* parent) -> QWidget* {
                                           return new BookmarkSettingsView(*bookmarks.vm, parent);
                                       }},
                                      &window);
    layout->addWidget(settings);
    window.show();
    // checkRoom skips widgets that are not visible, so without a shown window it would pass having
    // measured nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const auto shoot = [&](int tab, const QString& name) {
        settings->setCurrentIndex(tab);
        // Layouts settle over a few turns (a shown tab, rows made while hidden).
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        checkRoom(settings->currentWidget(), name);
        pauseFor(name);
    };

    shoot(0, "general-idle");
    hotkeyStatus.setRegistered(false);
    shoot(0, "general-hotkey-taken");
    hotkeyStatus.setRegistered(true);

    status.write([](IndexStatus& s) {
        s.totalFiles = 1284512;
        s.processedFiles = 1284512;
        s.lastIndexDate = QDateTime(QDate(2026, 12, 19), QTime(9, 30));
    });
    shoot(1, "index-idle");

    vm.startRebuild();
    status.write([](IndexStatus& s) {
        s.state = IndexStatus::State::indexing;
        s.processedFiles = 520000;
    });
    shoot(1, "index-indexing");
    auto* scroll = qobject_cast<QScrollArea*>(settings->currentWidget());
    // isVisible() stays true for content scrolled out of view, so checkRoom sees the same widgets
    // either way; the scrolling is for the picture.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    shoot(1, "index-indexing-form-end");
    scroll->verticalScrollBar()->setValue(0);

    index.fail(QStringLiteral("索引数据库写入失败：database or disk is full"));
    // Lets the event loop run until the view model has taken in the failure; if that does not
    // happen in time, the test ends here.
    QTRY_VERIFY(!vm.isRebuildingIndex());
    status.write([](IndexStatus& s) {
        s.state = IndexStatus::State::error;
        s.errorMessage = QStringLiteral("索引数据库写入失败：database or disk is full");
    });
    shoot(1, "index-error");
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    shoot(1, "index-error-form-end");

    shoot(2, "bookmarks-empty");
}

QTEST_MAIN(tst_SettingsWindowLook)
#include "tst_SettingsWindowLook.moc"
