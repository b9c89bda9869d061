/*
 * Drives the index settings tab through its widgets and checks what it shows, what it saves and
 * what it asks of a fake index controller. Before each test a view model over a fresh settings
 * file, a status store and the view are built, and afterwards they are taken down in reverse.
 * Input comes from two sides: writes to the status store, and presses with folders handed over by
 * a picker stub. Results are read from the widgets, from the view model's working copy of the
 * configuration, and from the settings file, because an edit can reach the copy without being
 * saved.
 */
#include "Core/Index/IndexStatus.h"
#include "Core/Support/UserDefaults.h"
#include "support/ui/FakeAlertPresenter.h"
#include "support/ui/FakeIndexController.h"
#include "ViewModels/IndexViewModel.h"
#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"
#include "Views/Settings/IndexSettingsView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <sys/stat.h>
#include <unistd.h>

using namespace zs;
using zs::test::FakeIndexController;

namespace {
// How a data row's rebuild goes: not started, started and left unanswered, or started and failed.
// endRebuild() acts it out.
enum class Busy { no, running, failed };
} // namespace
// Lets Busy be a column type for addColumn and QFETCH. The macro specializes a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Busy)

class tst_IndexSettingsView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each test function and again before each data row, so rows share
    // no state through the view or the settings.
    void init();
    void cleanup();

    // Qt Test pairs this with the test of the same name by the _data suffix; rename both together.
    void statusCardForEachState_data();
    void statusCardForEachState();
    void countsAndDatesFollowTheStatus();
    void indexFailureShowsWithoutARebuildOfTheTab();
    void watchLimitShowsInTheStatusCard();
    void dateForms_data();
    void dateForms();
    void addAndRemoveFolders();
    void folderPickedTwiceShowsTwiceAndGoesAtOnce();
    void cancelledPickerChangesNothing();
    void skipOptionsChangeOnlyTheCopy();
    void skipOptionsSavedByASuccessfulRebuildOnly();
    void rebuildFromTheCardIsBusyUntilItEnds();
    void rootAndVanishedFolders();
    void includedFolderUnderAnExclusionIsMarked();
    void nameThatIsNotUtf8IsRefused();
    void realPickerIsWindowModalForFolders();

private:
    // The paths the rows of `list` ("includedRow" or "excludedRow") show, in order.
    QStringList shown(const char* rowName) const;
    QWidget* row(const char* rowName, int index) const;
    template <class T> T* child(const char* name) const
    {
        // The search goes through the whole tree below the view and takes the type into account. A
        // missing name aborts the run through qFatal, so callers may use the result without a null
        // check.
        T* found = m_view->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    // Loads anew from the settings on each call. Comparing it with m_vm->configuration() tells a
    // saved edit from one that is only in the working copy.
    IndexConfiguration stored() const { return IndexConfiguration::load(*m_defaults); }
    // Answers the next picker with `path`.
    void pickNext(const QString& path) { m_nextPick = path; }
    void click(const char* name)
    {
        // A real mouse event, unlike QAbstractButton::click(), goes through the widget's event
        // handling, and a disabled button ignores it. Looking up QAbstractButton covers push
        // buttons and tool buttons alike.
        QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton);
    }
    void endRebuild(Busy how);

    // The declaration order matters as in cleanup(): each object below may refer to one above it,
    // and members are destroyed from the bottom up. m_alerts stands before m_view because the view
    // is given a pointer to it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<FakeIndexController> m_index;
    std::unique_ptr<IndexViewModel> m_vm;
    std::unique_ptr<IndexStatusStore> m_status;
    FakeAlertPresenter m_alerts;
    QString m_nextPick;
    QStringList m_pickerTitles;
    std::unique_ptr<IndexSettingsView> m_view;
};

void tst_IndexSettingsView::initTestCase()
{
    installIconThemeFallback();
    // Expected texts such as "12,345 个" and "2026-03-07 14:05" depend on the default locale;
    // fixing it keeps them the same on a machine with other language settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void tst_IndexSettingsView::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The settings live in the temporary folder, so each test starts with none stored and the
    // user's own stay untouched.
    m_defaults = std::make_unique<UserDefaults>(m_dir->filePath("settings.ini"));
    m_index = std::make_unique<FakeIndexController>();
    m_vm = std::make_unique<IndexViewModel>(*m_index, *m_defaults);
    m_status = std::make_unique<IndexStatusStore>();
    m_alerts.alerts.clear();
    m_pickerTitles.clear();
    m_view = std::make_unique<IndexSettingsView>(*m_vm, *m_status);
    // Answers at once, inside the click, so a test can check the outcome right after click()
    // without waiting. m_nextPick is read at the time of the press and is not cleared between
    // tests, so call pickNext() before the first press that opens a picker.
    m_view->setFolderPicker([this](QWidget*, const QString& title, auto picked) {
        m_pickerTitles << title;
        picked(m_nextPick);
    });
    m_view->setAlertPresenter(&m_alerts);
    m_view->resize(560, 900);
    // Children of a window that is not shown report isVisible() as false, so shown(), row() and
    // the visibility checks all need the view on screen.
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void tst_IndexSettingsView::cleanup()
{
    // The view goes first, since it was built over the view model and the status store. The view
    // model was built over the controller and the settings, so it goes before those, and the
    // folder holding the settings file goes last.
    m_view.reset();
    m_status.reset();
    m_vm.reset();
    m_index.reset();
    m_defaults.reset();
    m_dir.reset();
}

QStringList tst_IndexSettingsView::shown(const char* rowName) const
{
    QStringList paths;
    // findChildren also returns hidden rows, which are filtered out below. Its order is that of
    // the object tree, not of positions on screen.
    for (QWidget* w : m_view->findChildren<QWidget*>(QString::fromLatin1(rowName))) {
        if (w->isVisible())
            paths << w->property("path").toString();
    }
    return paths;
}

QWidget* tst_IndexSettingsView::row(const char* rowName, int index) const
{
    // Filtered exactly as in shown(), so index i here is the row whose path is entry i there.
    QList<QWidget*> visible;
    for (QWidget* w : m_view->findChildren<QWidget*>(QString::fromLatin1(rowName))) {
        if (w->isVisible())
            visible << w;
    }
    // An index out of range gives null. Callers use the result directly, so they pass an index
    // that shown() has.
    return visible.value(index);
}

void tst_IndexSettingsView::endRebuild(Busy how)
{
    // With no rebuild the status alone drives the card.
    if (how == Busy::no)
        return;
    // Started through the view model rather than a button, as the data rows are about the display.
    // For Busy::running nothing answers it, so it is still going when the checks run.
    const QFuture<void> ended = m_vm->startRebuild();
    if (how == Busy::failed) {
        // The second argument picks the rebuild to answer by its place in the list; size() - 1 is
        // the one just started.
        m_index->fail(QStringLiteral("无法写入索引：磁盘已满"), m_index->rebuilds.size() - 1);
        // The failure reaches the future through the event loop, which this macro keeps running
        // while it waits.
        QTRY_VERIFY(ended.isFinished());
    }
}

void tst_IndexSettingsView::statusCardForEachState_data()
{
    QTest::addColumn<IndexStatus::State>("state");
    QTest::addColumn<qint64>("processed");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<Busy>("busy");
    QTest::addColumn<QString>("stateText");
    QTest::addColumn<QString>("countText");
    QTest::addColumn<int>("progressMax"); // 0: a busy bar
    QTest::addColumn<int>("progress");    // -1: no bar shown

    using S = IndexStatus::State;
    // A progress of -1 means the bars must be hidden, and the 1000 beside it is then not compared.
    QTest::newRow("never indexed") << S::idle << qint64(0) << qint64(0) << Busy::no << "状态：正常"
                                   << "0 个" << 1000 << -1;
    QTest::newRow("idle, counts grouped")
        << S::idle << qint64(12345) << qint64(12345) << Busy::no << "状态：正常"
        << "12,345 个" << 1000 << -1;
    // A rebuild the program started itself: counts move, the card stays normal.
    QTest::newRow("automatic rebuild")
        << S::indexing << qint64(300) << qint64(5000) << Busy::no << "状态：正常"
        << "5,000 个" << 1000 << -1;
    // A known total with nothing processed is a normal bar at 0 of 1000, not a busy one.
    QTest::newRow("rebuilding, nothing stored yet")
        << S::indexing << qint64(0) << qint64(5000) << Busy::running << "状态：索引中"
        << "5,000 个" << 1000 << 0;
    // A total of 0 gives no ratio to show, so 300 processed files must still give a busy bar, with
    // a maximum of 0.
    QTest::newRow("rebuilding, total unknown")
        << S::indexing << qint64(300) << qint64(0) << Busy::running << "状态：索引中"
        << "0 个" << 0 << 0;
    // The bar counts in thousandths: 500 of 2000 files is 0.25, so 250 of 1000.
    QTest::newRow("rebuilding, a quarter")
        << S::indexing << qint64(500) << qint64(2000) << Busy::running << "状态：索引中"
        << "2,000 个" << 1000 << 250;
    // 2500 of 2000 would come to 1250; the bar stops at its maximum of 1000.
    QTest::newRow("rebuilding, past the old total")
        << S::indexing << qint64(2500) << qint64(2000) << Busy::running << "状态：索引中"
        << "2,000 个" << 1000 << 1000;
    // After a failure the state text and the dot go back to normal and the bars are hidden, even
    // though the status says error with 10,000 processed files. The failure shows in the error
    // labels alone.
    QTest::newRow("failed rebuild")
        << S::error << qint64(10000) << qint64(2000) << Busy::failed << "状态：正常"
        << "2,000 个" << 1000 << -1;
}

void tst_IndexSettingsView::statusCardForEachState()
{
    QFETCH(IndexStatus::State, state);
    QFETCH(qint64, processed);
    QFETCH(qint64, total);
    QFETCH(Busy, busy);
    QFETCH(QString, stateText);
    QFETCH(QString, countText);
    QFETCH(int, progressMax);
    QFETCH(int, progress);

    // No wait follows this write in the rows without a failure, so the view has to take in a
    // status change synchronously.
    m_status->write([&](IndexStatus& s) {
        s.state = state;
        s.processedFiles = processed;
        s.totalFiles = total;
    });
    endRebuild(busy);
    // A failed rebuild is over, so apart from the error labels the row expects the same look as
    // one without a rebuild.
    const bool running = busy == Busy::running;
    const ZT& zt = ZT::zt();

    QCOMPARE(child<QLabel>("statusText")->text(), stateText);
    QCOMPARE(child<QWidget>("statusDot")->property("dotColor").value<QColor>(),
             running ? zt.warning : zt.success);
    QCOMPARE(child<QLabel>("totalFilesValue")->text(), countText);
    QCOMPARE(child<QLabel>("actionsCount")->text(), "已索引文件：" + countText);
    // No row sets lastIndexDate, so the tab says "not indexed yet" whatever the file count is.
    QCOMPARE(child<QLabel>("lastUpdateValue")->text(), QStringLiteral("尚未索引"));
    QVERIFY(!child<QLabel>("actionsLastIndex")->isVisible());

    // The tab offers a rebuild in two places, the status card and the actions section, and both
    // buttons must lock together or a second rebuild could be asked for.
    for (const char* name : {"cardRebuild", "actionsRebuild"}) {
        auto* button = child<QPushButton>(name);
        QCOMPARE(button->isEnabled(), !running);
        if (running)
            QCOMPARE(button->text(), QStringLiteral("索引中..."));
    }
    QCOMPARE(child<QPushButton>("cardRebuild")->text(),
             running ? QStringLiteral("索引中...") : QStringLiteral("立即重建索引"));
    QCOMPARE(child<QPushButton>("actionsRebuild")->text(),
             running ? QStringLiteral("索引中...") : QStringLiteral("重建索引"));

    for (const char* name : {"cardProgress", "actionsProgress"}) {
        auto* bar = child<QProgressBar>(name);
        QCOMPARE(bar->isVisible(), progress >= 0);
        if (progress >= 0) {
            QCOMPARE(bar->maximum(), progressMax);
            // With a maximum of 0 QProgressBar shows a busy animation and its value means nothing,
            // so it is not compared.
            if (progressMax > 0)
                QCOMPARE(bar->value(), progress);
        }
    }

    // These rows leave errorMessage unset in the status, so the text checked below must have come
    // from the rebuild's own failure.
    const bool failed = busy == Busy::failed;
    for (const char* name : {"cardError", "actionsError"}) {
        auto* error = child<QLabel>(name);
        QCOMPARE(error->isVisible(), failed);
        if (failed)
            QCOMPARE(error->text(), QStringLiteral("无法写入索引：磁盘已满"));
    }
}

// The first index at start fails (a full disk) and is retried by the program: the tab
// shows the index's error although it started no rebuild itself, until it is gone.
void tst_IndexSettingsView::indexFailureShowsWithoutARebuildOfTheTab()
{
    // A hidden label counts as an empty string, so text left over in it does not make a check
    // fail.
    const auto shownErrors = [this] {
        QStringList texts;
        for (const char* name : {"cardError", "actionsError"}) {
            auto* error = child<QLabel>(name);
            texts << (error->isVisible() ? error->text() : QString());
        }
        return texts;
    };
    m_status->write([](IndexStatus& s) {
        s.state = IndexStatus::State::error;
        s.errorMessage = QStringLiteral("无法写入索引：磁盘已满");
    });
    // QStringList(2, text) holds the text twice: one entry for the card and one for the actions
    // section.
    QCOMPARE(shownErrors(), QStringList(2, QStringLiteral("无法写入索引：磁盘已满")));
    // No rebuild ends here, so the labels must clear on the status write itself.
    m_status->write([](IndexStatus& s) {
        s.state = IndexStatus::State::idle;
        s.errorMessage.clear();
    });
    QCOMPARE(shownErrors(), QStringList(2, QString()));
}

void tst_IndexSettingsView::watchLimitShowsInTheStatusCard()
{
    auto* warning = child<QLabel>("watchLimitWarning");
    QVERIFY(!warning->isVisible());
    m_status->write([](IndexStatus& s) {
        // The warning depends on this count, but its text names the limit: 8192 appears there, 12
        // does not.
        s.unwatchedFolders = 12;
        s.watchLimit = 8192;
    });
    QVERIFY(warning->isVisible());
    QCOMPARE(warning->text(),
             QStringLiteral("部分文件夹未实时跟踪：系统的 inotify 监视数量已达上限（8192）"));
    // watchLimit is still 8192 after this write, so a known limit alone must not keep the warning
    // up.
    m_status->write([](IndexStatus& s) { s.unwatchedFolders = 0; });
    QVERIFY(!warning->isVisible());
}

void tst_IndexSettingsView::countsAndDatesFollowTheStatus()
{
    // Without a time zone QDateTime means local time, so the expected 14:05 holds in any zone.
    const QDateTime built(QDate(2026, 3, 7), QTime(14, 5));
    m_status->write([&](IndexStatus& s) {
        s.totalFiles = 1234567;
        s.lastIndexDate = built;
    });
    QCOMPARE(child<QLabel>("totalFilesValue")->text(), QStringLiteral("1,234,567 个"));
    // One time, one form on the tab.
    QCOMPARE(child<QLabel>("lastUpdateValue")->text(), QStringLiteral("2026-03-07 14:05"));
    auto* lastIndex = child<QLabel>("actionsLastIndex");
    // statusCardForEachState() checks the other side: without a date this line is hidden, whereas
    // the card's value says that nothing is indexed yet.
    QVERIFY(lastIndex->isVisible());
    QCOMPARE(lastIndex->text(), QStringLiteral("上次索引：2026-03-07 14:05"));
}

void tst_IndexSettingsView::dateForms_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");

    // The date part follows the locale, while the time stays in 24-hour form with a leading zero.
    // Day 19 cannot pass for a month, so a swapped day and month would show.
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                           << "2026-12-19 09:05";
    QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << "2026/12/19 09:05";
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "19.12.26 09:05";
}

void tst_IndexSettingsView::dateForms()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    const QDateTime date(QDate(2026, 12, 19), QTime(9, 5));
    QCOMPARE(IndexSettingsView::lastUpdateText(date, locale), text);
    // Without a date the text is the same for each locale in the table.
    QCOMPARE(IndexSettingsView::lastUpdateText(std::nullopt, locale), QStringLiteral("尚未索引"));
}

void tst_IndexSettingsView::addAndRemoveFolders()
{
    // The starting configuration has a single included folder, the home folder; the row indexes
    // below build on that.
    const IndexConfiguration initial = m_vm->configuration();
    QCOMPARE(shown("includedRow"), initial.includedPaths);
    QCOMPARE(shown("excludedRow"), IndexConfiguration::defaultExcludedPaths());

    const QString music = m_dir->filePath("Music");
    QVERIFY(QDir().mkpath(music));
    pickNext(music + "/"); // the picker's trailing separator goes
    click("addIncluded");
    QCOMPARE(m_pickerTitles, QStringList{"添加路径"});
    QCOMPARE(shown("includedRow"), initial.includedPaths + QStringList{music});
    QCOMPARE(m_vm->configuration().includedPaths, initial.includedPaths + QStringList{music});
    // An addition is saved at once, unlike a removal or a checkbox.
    QCOMPARE(stored(), m_vm->configuration());
    // The controller is told of the new configuration from the event loop, after the click has
    // returned, hence the wait.
    QTRY_COMPARE(m_index->monitored.size(), 1);
    QCOMPARE(m_index->monitored.at(0), m_vm->configuration());
    QVERIFY(m_index->rebuilds.isEmpty()); // no walk: the folder is indexed by the next rebuild

    const QString cache = m_dir->filePath("cache");
    QVERIFY(QDir().mkpath(cache));
    pickNext(cache);
    click("addExcluded");
    QCOMPARE(m_pickerTitles.last(), QStringLiteral("排除路径"));
    QCOMPARE(shown("excludedRow").last(), cache);
    QCOMPARE(stored().excludedPaths, m_vm->configuration().excludedPaths);

    // Removing changes the copy only.
    QTest::mouseClick(row("includedRow", 0)->findChild<QToolButton*>("remove"), Qt::LeftButton);
    // Row 0 was the home folder, so the added one is what remains.
    QCOMPARE(shown("includedRow"), QStringList{music});
    QCOMPARE(m_vm->configuration().includedPaths, QStringList{music});
    // The saved list still has both folders; the removal waits for the next save.
    QCOMPARE(stored().includedPaths, initial.includedPaths + QStringList{music});
    QTest::mouseClick(row("excludedRow", 0)->findChild<QToolButton*>("remove"), Qt::LeftButton);
    QCOMPARE(shown("excludedRow"), m_vm->configuration().excludedPaths);
    // /proc is the first default exclusion, so it is what the press on row 0 took away.
    QVERIFY(!m_vm->configuration().excludedPaths.contains("/proc"));
    QTRY_COMPARE(m_index->monitored.size(), 2); // only the two additions
    // The wait above ends as soon as the count is 2. Running the events once more gives a call
    // caused by the removals the chance to arrive and be counted.
    QCoreApplication::processEvents();
    QCOMPARE(m_index->monitored.size(), 2);
}

void tst_IndexSettingsView::folderPickedTwiceShowsTwiceAndGoesAtOnce()
{
    const QString photos = m_dir->filePath("Photos");
    QVERIFY(QDir().mkpath(photos));
    pickNext(photos);
    click("addIncluded");
    // The same folder is accepted again; the list does not drop duplicates.
    click("addIncluded");
    const QStringList twice = m_vm->configuration().includedPaths;
    QCOMPARE(twice.count(photos), 2);
    QCOMPARE(shown("includedRow"), twice);
    QCOMPARE(stored().includedPaths, twice);

    // Rows are home, Photos, Photos, so index 2 is the second copy. Removal goes by path and takes
    // both copies with one press.
    QTest::mouseClick(row("includedRow", 2)->findChild<QToolButton*>("remove"), Qt::LeftButton);
    QVERIFY(!m_vm->configuration().includedPaths.contains(photos));
    QCOMPARE(shown("includedRow"), m_vm->configuration().includedPaths);
}

void tst_IndexSettingsView::cancelledPickerChangesNothing()
{
    // An empty path is how the picker reports that it was cancelled.
    pickNext(QString());
    click("addIncluded");
    click("addExcluded");
    QCOMPARE(m_vm->configuration(), IndexConfiguration::defaultConfiguration());
    // Checks that the key is absent rather than that the values are equal: saving the defaults
    // would leave stored() unchanged and go unnoticed.
    QVERIFY(!m_defaults->contains(QStringLiteral("IndexConfiguration")));
    // A call to the controller would come from the event loop, so the list is checked after the
    // events have run.
    QCoreApplication::processEvents();
    QVERIFY(m_index->monitored.isEmpty());
    QVERIFY(m_alerts.alerts.isEmpty());
}

void tst_IndexSettingsView::skipOptionsChangeOnlyTheCopy()
{
    auto* links = child<QCheckBox>("skipLinks");
    auto* hidden = child<QCheckBox>("skipHidden");
    auto* packages = child<QCheckBox>("skipPackages");
    QVERIFY(!links->isChecked());
    QVERIFY(!hidden->isChecked());
    QVERIFY(packages->isChecked());
    QCOMPARE(packages->text(), QStringLiteral("跳过应用包内部文件（.app）"));

    links->click();
    hidden->click();
    QVERIFY(m_vm->configuration().skipSymlinks);
    QVERIFY(m_vm->configuration().skipHiddenFiles);
    QVERIFY(!m_defaults->contains(QStringLiteral("IndexConfiguration")));
    QCoreApplication::processEvents();
    QVERIFY(m_index->monitored.isEmpty());

    // A new tab over the same view model shows the edits (the window was reopened).
    IndexSettingsView reopened(*m_vm, *m_status);
    // Never shown, which is fine here: isChecked() does not depend on visibility.
    QVERIFY(reopened.findChild<QCheckBox*>("skipLinks")->isChecked());
    // A fresh start loads what is stored: the old value.
    QVERIFY(!IndexViewModel(*m_index, *m_defaults).configuration().skipSymlinks);

    // The next addition stores both.
    pickNext(m_dir->path());
    // An addition saves the whole working copy, so the two checkbox edits go with it.
    click("addExcluded");
    QVERIFY(stored().skipSymlinks);
    QVERIFY(stored().skipHiddenFiles);
    QCOMPARE(stored(), m_vm->configuration());
}

void tst_IndexSettingsView::skipOptionsSavedByASuccessfulRebuildOnly()
{
    child<QCheckBox>("skipLinks")->click();
    click("actionsRebuild");
    m_index->fail(QStringLiteral("boom"));
    QTRY_VERIFY(!m_vm->isRebuildingIndex());
    // The failed rebuild leaves the settings unwritten, but the edit stays in the working copy and
    // is needed again below.
    QVERIFY(!m_defaults->contains(QStringLiteral("IndexConfiguration")));

    // This box starts checked, so one click turns skipPackageContents off.
    child<QCheckBox>("skipPackages")->click();
    click("cardRebuild");
    QCOMPARE(m_index->rebuilds.size(), 2);
    // The rebuild is handed the edited copy before it is saved. Entry 1 is the second rebuild;
    // entry 0 is the failed one.
    QVERIFY(!m_index->rebuilds.at(1).config.skipPackageContents);
    m_index->succeed(1);
    QTRY_VERIFY(!m_vm->isRebuildingIndex());
    QCOMPARE(stored(), m_vm->configuration());
    // The edit made before the failed rebuild is saved by the later successful one.
    QVERIFY(stored().skipSymlinks);
    QVERIFY(!stored().skipPackageContents);
}

void tst_IndexSettingsView::rebuildFromTheCardIsBusyUntilItEnds()
{
    click("cardRebuild");
    QCOMPARE(m_index->rebuilds.size(), 1);
    QVERIFY(!child<QPushButton>("cardRebuild")->isEnabled());
    // Both buttons are disabled now, so these presses are ignored and the count stays at 1.
    click("cardRebuild");
    click("actionsRebuild");
    QCOMPARE(m_index->rebuilds.size(), 1);

    const QDateTime built = QDateTime::currentDateTime();
    // The status is written while the rebuild still runs, then the rebuild ends; the card has to
    // show the new date once it is idle.
    m_status->write([&](IndexStatus& s) {
        s.totalFiles = 42;
        s.processedFiles = 42;
        s.lastIndexDate = built;
    });
    m_index->succeed();
    QTRY_VERIFY(child<QPushButton>("cardRebuild")->isEnabled());
    QCOMPARE(child<QLabel>("statusText")->text(), QStringLiteral("状态：正常"));
    QVERIFY(!child<QProgressBar>("cardProgress")->isVisible());
    // QLocale() is the default set in initTestCase(). Formatting the expected text with the same
    // function avoids a comparison of seconds.
    QCOMPARE(child<QLabel>("lastUpdateValue")->text(),
             IndexSettingsView::lastUpdateText(built, QLocale()));
    QCOMPARE(stored(), m_vm->configuration());
}

void tst_IndexSettingsView::rootAndVanishedFolders()
{
    // For the root the trailing separator is the whole path; stripping it as for other folders
    // would leave an empty string.
    pickNext(QStringLiteral("/"));
    click("addIncluded");
    QCOMPARE(m_vm->configuration().includedPaths.last(), QStringLiteral("/"));
    QCOMPARE(shown("includedRow").last(), QStringLiteral("/"));

    const QString gone = m_dir->filePath("gone");
    // The folder has to exist when it is picked and goes missing afterwards.
    QVERIFY(QDir().mkpath(gone));
    pickNext(gone);
    click("addIncluded");
    QVERIFY(QDir(gone).removeRecursively());
    // Still listed as it was added; it can be removed and the rest is saved whole.
    m_vm->setConfiguration(m_vm->configuration());
    QCOMPARE(shown("includedRow"), m_vm->configuration().includedPaths);
    // Rows are home, "/" and the vanished folder, in the order they were added.
    QTest::mouseClick(row("includedRow", 2)->findChild<QToolButton*>("remove"), Qt::LeftButton);
    QCOMPARE(m_vm->configuration().includedPaths, (QStringList{QDir::homePath(), "/"}));
    // Removal changes just the working copy, so an addition follows to save the lists and compare
    // them with the settings.
    pickNext(m_dir->path());
    click("addExcluded");
    QCOMPARE(stored(), m_vm->configuration());
    QCOMPARE(shown("includedRow"), stored().includedPaths);
    QCOMPARE(shown("excludedRow"), stored().excludedPaths);
}

// A folder under a default exclusion (a home under /tmp) is indexed and not marked; one
// under an exclusion the user added is marked, and the mark follows the exclusions.
void tst_IndexSettingsView::includedFolderUnderAnExclusionIsMarked()
{
    IndexConfiguration config = m_vm->configuration();
    // One folder lies under a default exclusion, the other under none until /srv is added. Setting
    // them directly avoids creating folders outside the temporary one.
    config.includedPaths = {QStringLiteral("/tmp/home"), QStringLiteral("/srv/home")};
    config.excludedPaths = IndexConfiguration::defaultExcludedPaths();
    m_vm->setConfiguration(config);
    const auto marked = [this] {
        QList<bool> out;
        for (int i = 0; i < shown("includedRow").size(); ++i) {
            // A row without a mark has no such label at all, so a null result means unmarked.
            QLabel* mark = row("includedRow", i)->findChild<QLabel*>("excludedMark");
            out << (mark != nullptr);
            // QCOMPARE returns without a value when it fails, which does not compile in a lambda
            // returning a list. The inner lambda returns void and takes that return.
            if (mark)
                [&] { QCOMPARE(mark->text(), QStringLiteral("已被排除路径覆盖，不会被索引")); }();
        }
        return out;
    };
    QCOMPARE(marked(), (QList<bool>{false, false}));
    pickNext(QStringLiteral("/srv"));
    click("addExcluded");
    QCOMPARE(marked(), (QList<bool>{false, true}));
    // An added exclusion goes to the end of the list, so the last row is /srv.
    QTest::mouseClick(
        row("excludedRow", shown("excludedRow").size() - 1)->findChild<QToolButton*>("remove"),
        Qt::LeftButton);
    QCOMPARE(marked(), (QList<bool>{false, false}));
}

void tst_IndexSettingsView::nameThatIsNotUtf8IsRefused()
{
    // In UTF-8 the byte 0xE9 opens a three-byte character, and here nothing follows it, so the
    // name cannot be decoded.
    const QByteArray bytes = QFile::encodeName(m_dir->path()) + "/caf\xe9";
    // QDir takes a QString, which cannot carry the raw byte, so the folder is made with the system
    // call.
    QCOMPARE(::mkdir(bytes.constData(), 0700), 0);
    // QTemporaryDir cannot name it to remove it.
    const auto removeIt = qScopeGuard([&] { ::rmdir(bytes.constData()); });
    // The picker hands over text; the bad byte arrives replaced.
    const QString picked = QFile::decodeName(bytes);
    // Encoding the replacement character again gives other bytes than the folder's, so the text no
    // longer names it. That is why the tab refuses it.
    QVERIFY(picked.contains(QChar::ReplacementCharacter));
    pickNext(picked);
    click("addIncluded");

    QCOMPARE(m_vm->configuration(), IndexConfiguration::defaultConfiguration());
    QCOMPARE(shown("includedRow"), m_vm->configuration().includedPaths);
    QVERIFY(!m_defaults->contains(QStringLiteral("IndexConfiguration")));
    QCOMPARE(m_alerts.alerts.size(), 1);
    QCOMPARE(m_alerts.alerts.at(0).first, QStringLiteral("无法添加文件夹"));
    QCOMPARE(m_alerts.alerts.at(0).second, IndexSettingsView::notUtf8Text(picked));
}

void tst_IndexSettingsView::realPickerIsWindowModalForFolders()
{
    QWidget window;
    // The view from init() has a stub picker, so a second one without it is made here. The window
    // owns it and deletes it at the end of the test.
    auto* view = new IndexSettingsView(*m_vm, *m_status, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString folder = m_dir->filePath("Pictures");
    QVERIFY(QDir().mkpath(folder));

    // Cancel first, then accept: the comparison after the loop expects exactly one added folder,
    // so it also covers the cancelled round.
    for (const bool accept : {false, true}) {
        QTest::mouseClick(view->findChild<QAbstractButton*>("addIncluded"), Qt::LeftButton);
        auto* dialog = window.findChild<QFileDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("添加路径"));
        QCOMPARE(dialog->directory(), QDir::home()); // not the working folder
        // The test finds the picker as a widget and works it directly, which a platform's native
        // dialog would not allow.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        // A second press while it is open opens no second picker.
        QMetaObject::invokeMethod(view->findChild<QAbstractButton*>("addIncluded"), "click");
        // The press above calls click by name because the modal dialog keeps mouse input from the
        // window; the view itself has to turn the request down.
        QCOMPARE(window.findChildren<QFileDialog*>().size(), 1);
        if (accept) {
            dialog->setDirectory(m_dir->path());
            dialog->selectFile(folder);
            // accept() is protected in QFileDialog, but as a slot it can be called by name through
            // the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        // Deletion needs the event loop. Without the wait the next round could find the old dialog
        // instead of a new one.
        QTRY_VERIFY(!window.findChild<QFileDialog*>()); // closed and deleted
    }
    QCOMPARE(m_vm->configuration().includedPaths,
             IndexConfiguration::defaultConfiguration().includedPaths + QStringList{folder});
    QCOMPARE(stored(), m_vm->configuration());
}

// Supplies main() with a QApplication. The include after it is needed because the class with
// Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(tst_IndexSettingsView)
#include "tst_IndexSettingsView.moc"
