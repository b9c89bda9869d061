/*
 * Drives a real SearchView window with simulated keys and clicks and compares what it shows,
 * opens, previews and closes with what is expected. QTest calls init before each test row and
 * cleanup after it; in between, a test usually calls makeView, types a query and answers the
 * search by hand. Typed text goes from the field to the view model, which waits on a manual timer;
 * firing that timer sends the query to a fake engine, and the reply travels back to the view.
 * Preview, open and close requests end in recording members instead of touching the desktop. Two
 * table tests check plain functions without a window, and the last test swaps in a real engine,
 * database and timer.
 */
#include "Core/Database/DatabaseManager.h"
#include "Core/Index/IndexStatus.h"
#include "Core/Search/SearchEngine.h"
#include "Core/Support/NotificationCenter.h"
#include "Core/Support/UserDefaults.h"
#include "Services/FileOperationService.h"
#include "support/DatabaseTestSupport.h"
#include "support/FakeSearchEngine.h"
#include "support/TestSupport.h"
#include "support/ui/BookmarkTestSupport.h"
#include "support/ui/FakeAlertPresenter.h"
#include "support/ui/ManualDebounceTimer.h"
#include "ViewModels/BookmarkViewModel.h"
#include "ViewModels/DebounceTimer.h"
#include "ViewModels/SearchViewModel.h"
#include "Views/Common/Icons.h"
#include "Views/Common/PermissionGuideView.h"
#include "Views/SearchWindow/BookmarkSheets.h"
#include "Views/SearchWindow/BookmarksSidebarView.h"
#include "Views/SearchWindow/EmptyStateView.h"
#include "Views/SearchWindow/FilterPanelView.h"
#include "Views/SearchWindow/FilterRadioRow.h"
#include "Views/SearchWindow/NoResultsView.h"
#include "Views/SearchWindow/ResultListView.h"
#include "Views/SearchWindow/SearchBarView.h"
#include "Views/SearchWindow/SearchTextField.h"
#include "Views/SearchWindow/SearchView.h"
#include "Views/SearchWindow/StatusBarView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <unistd.h>

using namespace zs;
using zs::test::FakeSearchEngine;
using zs::test::makeRows;
using zs::test::ManualDebounceTimer;

class tst_SearchView : public QObject {
    Q_OBJECT

private:
    // One directory per test, holding the settings file and any fixture files; QTemporaryDir
    // deletes it with its contents when init replaces it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    // Shared with the view model, so a test can read the recorded calls and reply to them while
    // the view model uses the same engine.
    std::shared_ptr<FakeSearchEngine> m_engine;
    // Not owned: the timer belongs to the view model that init builds. The pointer is valid only
    // as long as that view model lives, so a test that replaces m_vm must not use it afterwards.
    ManualDebounceTimer* m_timer = nullptr;
    std::unique_ptr<SearchViewModel> m_vm;
    std::unique_ptr<test::BookmarkFixture> m_bookmarks;
    // Not rebuilt by init, so a status written in one test is still there in the next. The test
    // that writes it ends with the state idle.
    IndexStatusStore m_status;
    NotificationCenter m_notifications;
    FakeAlertPresenter m_alerts;
    std::unique_ptr<FileOperationService> m_files;
    std::unique_ptr<SearchView> m_view;
    // Paths are kept as raw bytes, the form in which the view hands them over, so the compares
    // involve no decoding.
    QList<QByteArray> m_previewed;
    QList<QByteArray> m_opened;
    // Counts calls of the close callback. The window itself stays up, which lets a test send more
    // keys after a close request.
    int m_closed = 0;
    // Read through a callback when the view asks, so a test that wants no access sets it before
    // makeView.
    bool m_fullAccess = true;

    // Handling one event can post another, so a single pass may not settle the view. Ten passes
    // follow such chains; processEvents does not wait, so a timer that is not yet due stays
    // pending.
    static void flush()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    // Builds the view over whatever init, or the test itself, has put into the members, so
    // replacements and status changes meant for the first show come before this call. A failed
    // QVERIFY in here returns from this helper only; the test is marked as failed but its body
    // runs on.
    void makeView()
    {
        SearchView::Services services;
        services.files = m_files.get();
        services.notifications = &m_notifications;
        services.preview = [this](const QByteArray& path) { m_previewed.append(path); };
        services.open = [this](const QByteArray& path) { m_opened.append(path); };
        services.fullFileAccess = [this] { return m_fullAccess; };
        // The view takes the view model, status and settings by reference and gets bare pointers
        // to the services, so it has to be destroyed before they are.
        m_view = std::make_unique<SearchView>(*m_vm, *m_bookmarks->vm, m_status, *m_defaults,
                                              services, [this] { ++m_closed; });
        m_view->resize(680, 520);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        flush();
    }

    // Answers the pending search with `rows` out of `total`.
    void answer(const QList<SearchResult>& rows, qint64 total)
    {
        // Without this the query is still waiting in the debounce and the engine has no new call
        // to reply to.
        m_timer->fire();
        reply(rows, total);
    }

    // Answers the search that runs with `rows` out of `total`.
    void reply(const QList<SearchResult>& rows, qint64 total)
    {
        // last() is looked up afresh after the flush, because the rows can make the view model ask
        // for a total, and that count query is then the newest call. If no count query follows,
        // `total` goes unused.
        m_engine->last().reply(rows);
        flush();
        if (m_engine->last().isCount) {
            m_engine->last().reply(total);
            flush();
        }
    }

    // The text goes in as key presses, so it is added to whatever the field already holds. The
    // total equals the number of rows: three rows are answered with a count of 3.
    void search(const QString& text, const QList<SearchResult>& rows)
    {
        QTest::keyClicks(m_view->searchBar()->searchField(), text);
        answer(rows, rows.size());
    }

    // Rows with ids from 1 upwards whose files really exist in the test's directory, for tests in
    // which the view works on the files themselves.
    QList<SearchResult> fileRows(int count)
    {
        QList<SearchResult> rows = makeRows(1, count);
        for (SearchResult& row : rows) {
            row.record.path =
                QFile::encodeName(m_dir->filePath(QString::fromUtf8(row.record.name)));
            // QVERIFY leaves a function with a bare return, which does not fit one that returns a
            // list; qFatal ends the whole run instead.
            if (!test::writeFile(QFile::decodeName(row.record.path)))
                qFatal("cannot write a fixture file");
        }
        return rows;
    }

private slots:
    void initTestCase() { installIconThemeFallback(); }

    // The filter panel keeps its own height, rows 8 pixels apart, at the smallest and
    // the default size of the panel, with the list or the no-result view below it; the
    // content takes what is left, and the no-result view is never cut off.
    void layoutFitsAtEverySize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("results");
        // Two sizes times two contents give four rows, named like "600x380 list" and "680x520 no
        // results".
        for (const QSize size : {QSize(600, 380), QSize(680, 520)}) {
            const QByteArray name =
                QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
            QTest::newRow(name + " list") << size << true;
            QTest::newRow(name + " no results") << size << false;
        }
    }
    void layoutFitsAtEverySize()
    {
        QFETCH(QSize, size);
        QFETCH(bool, results);
        makeView();
        m_view->setMinimumSize(600, 380); // as the panel window has it
        m_view->resize(size);
        SearchFilter filter;
        filter.sizePreset = SizePreset::small; // the reset row shows too
        m_vm->setFilter(filter);
        m_vm->setQueryText(QStringLiteral("a_批量"));
        const QList<SearchResult> rows = results ? fileRows(40) : QList<SearchResult>();
        answer(rows, rows.size());
        m_view->searchBar()->setShowFilters(true);
        auto* panel = m_view->findChild<FilterPanelView*>();
        QVERIFY(panel);
        // Waits until the panel's container has no height limit left. While a limit is in force
        // the panel may be squeezed, and the heights measured below would not be the final ones.
        QTRY_COMPARE(panel->parentWidget()->maximumHeight(), QWIDGETSIZE_MAX);
        flush();

        QCOMPARE(panel->height(), panel->sizeHint().height());
        const QList<FilterRadioRow*> radios = panel->findChildren<FilterRadioRow*>();
        QVERIFY(radios.size() > 7);
        // Checks the six gaps between the first seven rows. QRect::bottom() is y + height - 1,
        // hence the extra 1: a row at y 0 with height 20 has its bottom at 19, and with the next
        // row at y 28 the gap is 28 - 19 - 1 = 8.
        for (int i = 0; i + 1 < 7; ++i)
            QCOMPARE(radios[i + 1]->y() - radios[i]->geometry().bottom() - 1, 8);

        // The widgets have different parents, so their edges are converted to the view's
        // coordinates before they are compared.
        auto top = [this](QWidget* w) { return w->mapTo(m_view.get(), QPoint(0, 0)).y(); };
        auto bottom = [&](QWidget* w) { return top(w) + w->height(); };
        // For the no-result case the widget two levels up is measured. The no-result view itself
        // sits in a scrolling page and may be taller than the room that is visible.
        QWidget* content = results ? static_cast<QWidget*>(m_view->resultList())
                                   : m_view->noResultsView()->parentWidget()->parentWidget();
        QVERIFY(content->isVisible());
        QVERIFY(top(content) >= bottom(panel));
        QVERIFY(bottom(content) <= top(m_view->statusBar()));
        QCOMPARE(bottom(m_view->statusBar()), m_view->height());
        if (!results) {
            // Its page scrolls when the panel leaves it less room than it needs.
            NoResultsView* none = m_view->noResultsView();
            QVERIFY(none->height() >= none->minimumSizeHint().height());
        }
    }

    // Builds the objects in the order in which they need each other: the directory before the
    // settings file in it, the settings and the engine before the view model. The view is left to
    // makeView, so a test can still change things first.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<UserDefaults>(m_dir->filePath(QStringLiteral("s.ini")));
        m_engine = std::make_shared<FakeSearchEngine>();
        auto timer = std::make_unique<ManualDebounceTimer>();
        // The address is taken before the move below, which leaves `timer` null.
        m_timer = timer.get();
        m_vm = std::make_unique<SearchViewModel>(m_engine, *m_defaults, std::move(timer));
        m_bookmarks = std::make_unique<test::BookmarkFixture>();
        m_alerts = FakeAlertPresenter();
        // Warnings from file operations land in m_alerts, where a test can count them; a real
        // message box would wait for a user.
        m_files = std::make_unique<FileOperationService>(
            [this](QWidget* w, const QString& title, const QString& text) {
                m_alerts.showWarning(w, title, text);
            });
        m_previewed.clear();
        m_opened.clear();
        m_closed = 0;
        m_fullAccess = true;
    }

    // Runs after failed tests too. The view has to go first, because the next init replaces the
    // objects it refers to.
    void cleanup() { m_view.reset(); }

    void contentChoice_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("filterActive");
        QTest::addColumn<bool>("resultsEmpty");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<int>("content");
        // The enum values travel as int through the table, so a failed compare prints plain
        // numbers.
        const int start = int(SearchContent::start);
        const int none = int(SearchContent::noResults);
        const int list = int(SearchContent::results);
        QTest::newRow("empty, no filter") << "" << false << true << false << start;
        // An empty text without a filter wins over everything else: rows left over and a search
        // still running do not keep the list up.
        QTest::newRow("empty, stale rows, no filter") << "" << false << false << true << start;
        QTest::newRow("empty, filter, done") << "" << true << true << false << none;
        QTest::newRow("typed, debounce pending") << "a" << false << true << false << none;
        // Differs from the row above only in the running search, and that alone is enough to show
        // the list while it has no rows.
        QTest::newRow("typed, searching") << "a" << false << true << true << list;
        QTest::newRow("typed, rows") << "a" << false << false << false << list;
        // Blanks count as typed text; they are not trimmed to an empty query, which would give the
        // start view.
        QTest::newRow("three blanks") << "   " << false << true << false << none;
    }
    void contentChoice()
    {
        QFETCH(QString, text);
        QFETCH(bool, filterActive);
        QFETCH(bool, resultsEmpty);
        QFETCH(bool, searching);
        QFETCH(int, content);
        QCOMPARE(int(searchContentFor(text, filterActive, resultsEmpty, searching)), content);
    }

    // Typing moves the content from the start view through the no-result view (during
    // the debounce) and the list while the search runs, to the rows.
    void contentFollowsTheSearch()
    {
        makeView();
        QCOMPARE(m_view->content(), SearchContent::start);
        QTest::keyClicks(m_view->searchBar()->searchField(), QStringLiteral("r"));
        // The timer has not fired, so there are no rows and no running search, which is the
        // "debounce pending" case of the table above.
        QCOMPARE(m_view->content(), SearchContent::noResults);
        m_timer->fire();
        // The fake engine holds the call until reply(), so the search stays in its running state
        // here for as long as the test wants.
        flush();
        QCOMPARE(m_view->content(), SearchContent::results);
        reply(makeRows(1, 3), 3);
        QCOMPARE(m_view->content(), SearchContent::results);
        QCOMPARE(m_vm->results().size(), 3);
        // An active filter with an empty text searches nothing: the no-result view.
        m_view->searchBar()->searchField()->clear();
        QTest::keyClick(m_view->searchBar()->searchField(), Qt::Key_Backspace);
        // The view model gets the empty text directly as well, so the filter is the only thing
        // left to search for.
        m_vm->setQueryText(QString());
        SearchFilter large;
        large.sizePreset = SizePreset::large;
        m_vm->setFilter(large);
        m_timer->fire();
        flush();
        QCOMPARE(m_view->content(), SearchContent::noResults);
    }

    // The rows agree with this reading: a first build is on while no files are stored, no build
    // has finished, the state is not an error, and either the state is indexing or some files were
    // processed.
    void firstIndexRunningFromTheStatus_data()
    {
        using S = IndexStatus::State;
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("processed");
        QTest::addColumn<bool>("rebuiltOnce");
        QTest::addColumn<bool>("first");
        QTest::newRow("first build starts") << int(S::indexing) << 0LL << 0LL << false << true;
        QTest::newRow("first build under way") << int(S::indexing) << 0LL << 900LL << false << true;
        // A change stored during the build reports idle for a moment.
        QTest::newRow("change during the first build")
            << int(S::idle) << 0LL << 900LL << false << true;
        QTest::newRow("first build done") << int(S::idle) << 900LL << 900LL << true << false;
        QTest::newRow("first build failed") << int(S::error) << 0LL << 900LL << false << false;
        // Has no finished build on record either, yet the 900 stored files are enough to rule out
        // a first index.
        QTest::newRow("reconcile of an index")
            << int(S::indexing) << 900LL << 10LL << false << false;
        QTest::newRow("rebuild of an index") << int(S::indexing) << 900LL << 10LL << true << false;
        QTest::newRow("nothing to index") << int(S::idle) << 0LL << 0LL << false << false;
    }
    void firstIndexRunningFromTheStatus()
    {
        QFETCH(int, state);
        QFETCH(qint64, total);
        QFETCH(qint64, processed);
        QFETCH(bool, rebuiltOnce);
        QFETCH(bool, first);
        IndexStatus status;
        status.state = IndexStatus::State(state);
        status.totalFiles = total;
        status.processedFiles = processed;
        // Otherwise the date keeps its default, which stands for an index that was never
        // completed.
        if (rebuiltOnce)
            status.lastIndexDate = QDateTime::currentDateTime();
        QCOMPARE(firstIndexRunning(status), first);
    }

    // A query typed during the first index shows its files once the index is in
    // place, without retyping; the no-result view tells of the index meanwhile.
    void searchRunsAgainWhenTheIndexEnds()
    {
        // Written before the view exists, so the view starts out in the middle of a build instead
        // of seeing one begin.
        m_status.write([](IndexStatus& s) { s.state = IndexStatus::State::indexing; });
        makeView();
        search(QStringLiteral("row"), {});
        QCOMPARE(m_view->content(), SearchContent::noResults);
        QVERIFY(m_view->noResultsView()->firstIndexRunning());
        const qsizetype calls = m_engine->calls.size();
        m_status.write([](IndexStatus& s) { s.processedFiles = 3; });
        QCOMPARE(m_engine->calls.size(), calls); // still building: nothing to search again
        // State, total and date change in one write, so the view sees the build end once and one
        // new search is expected.
        m_status.write([](IndexStatus& s) {
            s.state = IndexStatus::State::idle;
            s.totalFiles = 3;
            s.lastIndexDate = QDateTime::currentDateTime();
        });
        QVERIFY(!m_view->noResultsView()->firstIndexRunning());
        // Neither the timer was fired nor events processed since the write, so the repeated search
        // starts at once and does not pass through the debounce.
        QCOMPARE(m_engine->calls.size(), calls + 1);
        QCOMPARE(m_engine->last().query.text, QStringLiteral("row"));
        reply(makeRows(1, 3), 3);
        QCOMPARE(m_view->content(), SearchContent::results);
        QCOMPARE(m_vm->results().size(), 3);
        // A reconcile's end searches again too; on the start view there is nothing to run.
        m_status.write([](IndexStatus& s) { s.state = IndexStatus::State::indexing; });
        m_status.write([](IndexStatus& s) { s.state = IndexStatus::State::idle; });
        // Counted from before the build ended: the repeated search, the count query after its
        // rows, and the search at the end of the reconcile make three.
        QCOMPARE(m_engine->calls.size(), calls + 3);
        m_vm->setQueryText(QString());
        flush();
        // Taken after the text was emptied and events were handled, so calls caused by that change
        // are not blamed on the status writes below.
        const qsizetype idle = m_engine->calls.size();
        m_status.write([](IndexStatus& s) { s.state = IndexStatus::State::indexing; });
        m_status.write([](IndexStatus& s) { s.state = IndexStatus::State::idle; });
        QCOMPARE(m_engine->calls.size(), idle);
    }

    // Esc and Space in each focus situation.
    void keysInTheField()
    {
        makeView();
        search(QStringLiteral("row"), makeRows(1, 3));
        SearchTextField* field = m_view->searchBar()->searchField();
        field->setFocus();
        // In the field Space is an ordinary character and must not start a preview. As nothing is
        // previewed, the Escape below closes at the first press.
        QTest::keyClick(field, Qt::Key_Space);
        QCOMPARE(field->text(), QStringLiteral("row "));
        QVERIFY(m_previewed.isEmpty());
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(m_closed, 1);
    }

    // From the field to a file and back with the keyboard alone.
    void keyboardFromTheFieldToTheFile()
    {
        makeView();
        // QApplication::focusWidget() is null unless a window of the application is active, so the
        // focus compares below need the activation and the wait.
        QApplication::setActiveWindow(m_view.get());
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        search(QStringLiteral("row"), makeRows(1, 3));
        SearchTextField* field = m_view->searchBar()->searchField();
        ResultItemView* list = m_view->resultList()->itemView();
        field->setFocus();
        // Return with nothing selected opens the first result, and the focus stays.
        QTest::keyClick(field, Qt::Key_Return);
        // These paths come from makeRows and need no files behind them, because opening only
        // records the path.
        QCOMPARE(m_opened, QList<QByteArray>{"/home/u/row1"});
        QCOMPARE(QApplication::focusWidget(), field);
        // Down selects the first row in the list, Down again the next, Return opens it.
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(m_vm->selectedIDs(), QSet<qint64>{1});
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(m_opened.last(), QByteArray("/home/u/row2"));
        // Typing in the list goes on in the field, at the end of the query.
        QTest::keyClicks(list, QStringLiteral("x"));
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), QStringLiteral("rowx"));
        QCOMPARE(m_vm->queryText(), QStringLiteral("rowx"));
        // The typed "x" left a new search pending; answering it puts rows in place for the
        // selection that follows.
        answer(makeRows(1, 3), 3);
        m_vm->setSelectedIDs({2});
        // Return in the field opens the selected row; Tab reaches the list.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(m_opened.last(), QByteArray("/home/u/row2"));
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        // Backspace in the list edits the query as typing does: the focus moves to the field and
        // "rowx" becomes "row".
        QTest::keyClick(list, Qt::Key_Backspace);
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), QStringLiteral("row"));
        // Up from the first row goes back to the field.
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), field);
        // A click on the background leaves the focus where typing edits the query.
        QTest::mouseClick(m_view->statusBar(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 10));
        QCOMPARE(QApplication::focusWidget(), field);
        // The Backspace sent to the list was taken as editing, so no question about deleting a
        // file has come up.
        QVERIFY(m_view->resultList()->deleteConfirmation() == nullptr);
    }

    // However the panel was left, showing it again starts a new query.
    void everyShowStartsANewQuery_data()
    {
        QTest::addColumn<QString>("focusOn");
        QTest::newRow("field") << QStringLiteral("field");
        QTest::newRow("row") << QStringLiteral("row");
        QTest::newRow("button") << QStringLiteral("button");
    }
    // Each row leaves the focus somewhere else before hiding; the checks after the second show are
    // the same for all of them.
    void everyShowStartsANewQuery()
    {
        QFETCH(QString, focusOn);
        makeView();
        QApplication::setActiveWindow(m_view.get());
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        search(QStringLiteral("report"), makeRows(1, 3));
        SearchTextField* field = m_view->searchBar()->searchField();
        if (focusOn == QLatin1String("row")) {
            QTest::keyClick(field, Qt::Key_Down);
        } else if (focusOn == QLatin1String("button")) {
            QToolButton* button = m_view->searchBar()->bookmarksButton();
            button->setFocusPolicy(Qt::StrongFocus);
            button->setFocus();
        } else {
            field->setFocus();
            // Puts the cursor at the end with nothing selected, so the selection found later must
            // come from showing the view again.
            field->end(false);
        }
        m_view->hide();
        m_view->show();
        QApplication::setActiveWindow(m_view.get());
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->selectedText(), QStringLiteral("report"));
        // Sent to whichever widget has the focus, as real keys would be. With all of "report"
        // selected the first letter replaces it, so the field ends as "new" and not "reportnew".
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("new"));
        QCOMPARE(field->text(), QStringLiteral("new"));
        QCOMPARE(m_vm->queryText(), QStringLiteral("new"));
        // The panel shown again while already on screen: the same.
        m_view->startNewQuery();
        QCOMPARE(field->selectedText(), QStringLiteral("new"));
    }

    void spaceOutsideTheFieldPreviewsTheFirstRow()
    {
        makeView();
        search(QStringLiteral("row"), makeRows(1, 3));
        QToolButton* button = m_view->searchBar()->bookmarksButton();
        button->setFocusPolicy(Qt::StrongFocus);
        button->setFocus();
        // Space would normally press a focused button. The view takes the key first, selects row 1
        // because nothing was selected, and previews it.
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(m_previewed, QList<QByteArray>{"/home/u/row1"});
        QCOMPARE(m_vm->selectedIDs(), QSet<qint64>{1});
        QVERIFY(!m_view->showsBookmarks()); // the button was not pressed
        // Nothing selected and no rows: nothing happens.
        m_vm->setSelectedIDs({});
        // With the rows gone there is no first row to fall back on, so the number of previews has
        // to stay at 1.
        m_vm->removeResults({1, 2, 3});
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(m_previewed.size(), 1);
    }

    // Escape works in two steps here: while a preview path is remembered it only clears that path,
    // and the next press asks to close.
    void escAfterAListPreviewOnlyForgetsIt()
    {
        makeView();
        search(QStringLiteral("row"), makeRows(1, 3));
        m_vm->setSelectedIDs({2});
        ResultItemView* list = m_view->resultList()->itemView();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Space); // the list previews its own selection
        QCOMPARE(m_previewed, QList<QByteArray>{"/home/u/row2"});
        QCOMPARE(m_view->previewPath(), std::optional<QByteArray>("/home/u/row2"));
        QTest::keyClick(list, Qt::Key_Escape);
        QCOMPARE(m_closed, 0);
        QVERIFY(!m_view->previewPath());
        QTest::keyClick(list, Qt::Key_Escape);
        QCOMPARE(m_closed, 1);
    }

    void returnOpensFromTheList()
    {
        makeView();
        search(QStringLiteral("row"), makeRows(1, 2));
        // Row 2 is chosen because Return without a selection opens the first row; with row 1 the
        // test could not tell the two apart.
        m_vm->setSelectedIDs({2});
        ResultItemView* list = m_view->resultList()->itemView();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(m_opened, QList<QByteArray>{"/home/u/row2"});
    }

    // Three selected files, the second of which cannot go: one alert, its row stays
    // selected, the other two leave the list.
    void trashingKeepsTheRowThatFailed()
    {
        makeView();
        const QList<SearchResult> rows = fileRows(3);
        search(QStringLiteral("row"), rows);
        // Removes the file behind the view's back while its row stays listed, so moving it to the
        // trash has to fail. Index 1 is the row with id 2.
        QCOMPARE(::unlink(rows.at(1).record.path.constData()), 0);
        m_vm->setSelectedIDs({1, 2, 3});
        ResultItemView* list = m_view->resultList()->itemView();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Delete);
        // The key press has already returned, so the question is an open box that does not block,
        // and the test can look it up and answer it.
        QMessageBox* box = m_view->resultList()->deleteConfirmation();
        QVERIFY(box != nullptr);
        QAbstractButton* destructive = nullptr;
        // The button is found by its role, so the test does not depend on its label or position.
        for (QAbstractButton* b : box->buttons()) {
            if (box->buttonRole(b) == QMessageBox::DestructiveRole ||
                box->buttonRole(b) == QMessageBox::AcceptRole)
                destructive = b;
        }
        QVERIFY(destructive != nullptr);
        destructive->click();
        flush();
        QCOMPARE(m_alerts.alerts.size(), 1);
        QCOMPARE(m_alerts.alerts.first().first, QStringLiteral("无法删除文件"));
        QCOMPARE(m_vm->results().size(), 1);
        QCOMPARE(m_vm->results().first().record.id, 2);
        QCOMPARE(m_vm->selectedIDs(), QSet<qint64>{2});
        // The shown total follows the removal too: 3 less the two files that went.
        QCOMPARE(m_vm->resultCount(), 1);
    }

    void applyingABookmarkSetsTextAndFilterAndHidesTheSidebar()
    {
        makeView();
        SearchFilter images;
        images.category = FileTypeCategory::image;
        m_bookmarks->addBookmark(QStringLiteral("照片"), {}, QStringLiteral("holiday"), images);
        m_view->searchBar()->setShowBookmarks(true);
        QVERIFY(m_view->showsBookmarks());
        const int before = m_engine->calls.size();
        // Text and filter both change before the timer fires, so both fall into one debounce
        // period.
        m_view->applyBookmark(QStringLiteral("holiday"), images);
        QVERIFY(!m_view->showsBookmarks());
        QCOMPARE(m_vm->queryText(), QStringLiteral("holiday"));
        QCOMPARE(m_vm->filter(), images);
        QCOMPARE(m_view->searchBar()->searchField()->text(), QStringLiteral("holiday"));
        m_timer->fire();
        flush();
        // The search is left unanswered, so no count query can add to the number.
        QCOMPARE(m_engine->calls.size(), before + 1); // one search for both assignments
    }

    void accessGuideShowsOncePerUser()
    {
        // Set before makeView because the view decides about the guide when it is first shown.
        m_fullAccess = false;
        makeView();
        QVERIFY(m_view->permissionGuide() != nullptr);
        // The flag is stored as soon as the guide appears, before it is dismissed, so leaving the
        // guide open still counts as having seen it.
        QVERIFY(m_defaults->boolean(SearchView::permissionGuideShownKey()).value_or(false));
        m_view->permissionGuide()->reject();
        flush();
        m_view->hide();
        m_view->show();
        flush();
        QVERIFY(m_view->permissionGuide() == nullptr);
    }

    void accessGuideNeverShowsWithAccess()
    {
        makeView();
        QVERIFY(m_view->permissionGuide() == nullptr);
        // Nothing is stored when access is present, so the one showing is not used up.
        QVERIFY(!m_defaults->contains(SearchView::permissionGuideShownKey()));
    }

    // The view over a real index: typing a name finds the file through the real
    // engine and the real debounce.
    void findsAFileInARealIndex()
    {
        const QString db = m_dir->filePath(QStringLiteral("index.sqlite"));
        auto database = std::make_shared<DatabaseManager>(db);
        QList<FileRecord> records;
        for (const char* name :
             {"notes.txt", "quarterly-report.pdf", "会议记录.docx", "photo.jpg"}) {
            const QString path = m_dir->filePath(QString::fromUtf8(name));
            QVERIFY(test::writeFile(path, "x"));
            // The file has to exist first, since the record is made from the path and dereferenced
            // without a check.
            records.append(*FileRecord::fromPath(QFile::encodeName(path)));
        }
        // Waits for the insert to finish, so the search cannot run against a half-filled index.
        test::await(database->batchInsert(records));
        auto engine = std::make_shared<SearchEngine>(database);
        // Replaced before makeView, because the view is tied to the view model it is built with.
        // The manual timer goes away with the old one, so m_timer and the answer helpers have no
        // place in this test.
        m_vm = std::make_unique<SearchViewModel>(engine, *m_defaults,
                                                 DebounceTimer::createSystemTimer());
        makeView();
        QTest::keyClicks(m_view->searchBar()->searchField(), QStringLiteral("report"));
        // Timer and engine run in real time here, so the result is polled for up to ten seconds
        // instead of being pushed by hand.
        QTRY_COMPARE_WITH_TIMEOUT(m_vm->results().size(), 1, 10000);
        QCOMPARE(m_vm->results().first().record.name, QByteArray("quarterly-report.pdf"));
        QCOMPARE(m_view->content(), SearchContent::results);
        // The view refers to the view model and goes first. Dropping the view model then gives up
        // its share of the engine, so the database can be released while its directory still
        // exists.
        m_view.reset();
        m_vm.reset();
    }
};

// Supplies main() with an application object and runs the private slots. The .moc include is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_SearchView)
#include "tst_SearchView.moc"
