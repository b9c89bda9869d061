/*
 * Drives a ResultListView with simulated clicks, keys and menu actions, then checks the view
 * model's selection, the recorded callbacks and, where files matter, a temporary folder on disk.
 * Before each test init builds a fresh view model over a fake search engine and a hand-fired
 * debounce timer, so no search runs until a test completes it. A typical test calls makeList to
 * show the widget with recording callbacks, publish to bring in rows, and then acts and compares.
 * Questions and sheets are fetched back from the list and answered through their own buttons or
 * keys. The list holds on to the view model and the file service, so it has to be destroyed before
 * them.
 */
#include "Services/FileOperationService.h"
#include "support/ui/FakeAlertPresenter.h"
#include "support/ui/SearchViewModelHarness.h"
#include "ViewModels/SearchResultsModel.h"
#include "ViewModels/SearchViewModel.h"
#include "Views/Common/Icons.h"
#include "Views/SearchWindow/FileIconCache.h"
#include "Views/SearchWindow/RenameSheet.h"
#include "Views/SearchWindow/ResultListView.h"
#include "Views/SearchWindow/ResultRowDelegate.h"
#include "Views/SearchWindow/SortHeader.h"

#include <fcntl.h>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace zs;
using zs::test::FakeSearchEngine;
using zs::test::makeRows;
using zs::test::ManualDebounceTimer;
using zs::test::SearchViewModelHarness;

// Lets QTest's addColumn and QFETCH carry a list of ids as one table column.
Q_DECLARE_METATYPE(QList<qint64>)

namespace {
// Asks about the path itself with lstat, so a symbolic link counts even if its target is gone. The
// path stays raw bytes, which lets names that are not valid UTF-8 be checked without a conversion.
// Any lstat error reads as "does not exist".
bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// Leaves an empty file at the path, cutting down one that is already there. It returns nothing
// because a failing QVERIFY leaves its enclosing function with a plain return, which only a void
// function allows; makeList and click are void for the same reason.
void touch(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
}

// Compares the whole text exactly and returns the first match, or null. Tests trigger the result
// straight away, so the label given here has to match the menu's own text character for character.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Finds a button by what it does rather than by its label or place, which leaves the label free to
// be checked separately. Returns the first button with the role, or null.
QAbstractButton* buttonWithRole(QMessageBox* box, QMessageBox::ButtonRole role)
{
    for (QAbstractButton* b : box->buttons()) {
        if (box->buttonRole(b) == role)
            return b;
    }
    return nullptr;
}

// Drops order and duplicates, so that a table's id list can be compared with the selection, which
// is a set.
QSet<qint64> toSet(const QList<qint64>& ids)
{
    return QSet<qint64>(ids.begin(), ids.end());
}
} // namespace

class tst_ResultListView : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before everything else. init and cleanup instead run around every test function,
    // and once more for each row of a data table.
    void initTestCase() { installIconThemeFallback(); }
    void init();
    void cleanup();

    void selectionRules_data();
    void selectionRules();
    void doubleClickOpensAndKeysActOnOne();
    void headerSortsAndShowsTheArrow();
    void headerColumnsLineUpWithTheRows_data();
    void headerColumnsLineUpWithTheRows();
    void sentinelAsksOncePerArrival_data();
    void sentinelAsksOncePerArrival();
    void sentinelAsksAfterScrollingToTheEnd();
    void deleteKeyTrashesAllButTheFileThatCannotGo();
    void keysMoveTheSelectionAndHandTypingToTheField_data();
    void keysMoveTheSelectionAndHandTypingToTheField();
    void deleteTitlesAndCancel();
    void contextMenuTrashAsksForRowOrSelection();
    void renameThroughTheSheet_data();
    void renameThroughTheSheet();
    void copyFromTheMenu();
    void iconsAreLookedUpOnlyForPaintedRows();
    void underscoresShowInNamesAndFolders_data();
    void underscoresShowInNamesAndFolders();
    void sheetAndQuestionGoWithTheList();

private:
    // Handling one event can queue others, so a single pass may stop halfway; ten passes let such
    // chains settle. It does not wait for time to pass: results from a timer still counting down
    // or from a background thread need QTRY_COMPARE instead.
    static void flush()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    void publish(const QList<SearchResult>& rows, qint64 total);
    // The height decides how many rows fit, and with that whether a scroll bar shows and whether
    // the end of the list is in view from the start.
    void makeList(int height = 500);
    // Rows 1..count whose files exist under the temporary folder.
    QList<SearchResult> fileRows(int count);
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Holds the real files of the tests that rename or trash; the folder goes with the object.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SearchViewModelHarness> m_harness;
    // The three pointers below are borrowed through m_harness and set anew by each init, so none
    // may be used once cleanup has reset the harness.
    FakeSearchEngine* m_engine = nullptr;
    ManualDebounceTimer* m_timer = nullptr;
    SearchViewModel* m_vm = nullptr;
    // Collects the warnings of the file service in place of real message boxes, as pairs whose
    // first part is the title.
    FakeAlertPresenter m_alerts;
    std::unique_ptr<FileOperationService> m_files;
    std::unique_ptr<ResultListView> m_list;

    // From here on, what the callbacks set up in makeList have recorded; init empties it all so
    // that counts start from zero.
    QList<SortField> m_sorts;
    QList<SearchResult> m_opened;
    QList<SearchResult> m_previewed;
    // One inner list per call of onDelete, so the outer size counts confirmed questions and the
    // inner size counts files.
    QList<QList<SearchResult>> m_deleted;
    int m_loadMore = 0;
    // When false, a confirmed deletion is only recorded and the rows stay. When true, the files
    // are really moved to the Trash and their rows removed.
    bool m_trashForReal = false;
};

// The harness has to exist before the pointers are taken from it. The recorders are cleared here
// because the same test object serves all the functions and rows.
void tst_ResultListView::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_harness = std::make_unique<SearchViewModelHarness>();
    m_engine = m_harness->engine.get();
    m_timer = m_harness->timer;
    m_vm = m_harness->vm.get();
    m_alerts = FakeAlertPresenter();
    // The lambda looks up m_alerts through this at the time of the warning, so it writes to the
    // presenter that was just replaced above.
    m_files = std::make_unique<FileOperationService>(
        [this](QWidget* w, const QString& t, const QString& x) { m_alerts.showWarning(w, t, x); });
    m_sorts.clear();
    m_opened.clear();
    m_previewed.clear();
    m_deleted.clear();
    m_loadMore = 0;
    m_trashForReal = false;
}

// Takes things down in the reverse order of use: the list was built on references to the view
// model and the file service, so it goes first, and the folder goes last.
void tst_ResultListView::cleanup()
{
    m_list.reset();
    m_files.reset();
    m_harness.reset();
    m_dir.reset();
}

// Completes a whole search for "x" and lets the list settle. The total may exceed the number of
// rows: 5 rows with a total of 500 means that more can be loaded, which is what the sentinel tests
// build on.
void tst_ResultListView::publish(const QList<SearchResult>& rows, qint64 total)
{
    m_harness->completeSearch(QStringLiteral("x"), rows, total);
    flush();
}

// Shows the list and waits until its window is exposed, because row rectangles, scroll ranges and
// painting mean little before that. Rows are usually published afterwards, so the list also has to
// pick up results that arrive while it is shown.
void tst_ResultListView::makeList(int height)
{
    ResultListActions actions;
    // Only records the wish to sort; the view model's sort order stays as it is until a test calls
    // updateSort itself.
    actions.onSortChange = [this](SortField f) { m_sorts << f; };
    actions.onOpenFile = [this](const SearchResult& r) { m_opened << r; };
    actions.onPreview = [this](const SearchResult& r) { m_previewed << r; };
    actions.onDelete = [this](const QList<SearchResult>& rs) {
        // Recorded before the trashing, so the list shows what was asked for, not what succeeded.
        m_deleted << rs;
        if (m_trashForReal)
            m_vm->removeResults(m_files->moveToTrash(rs, m_list.get()));
    };
    // Counts the request and passes it on, so the view model really enters its loading state and
    // the fake engine gets a call that the test can answer.
    actions.onLoadMore = [this] {
        ++m_loadMore;
        m_vm->loadMore();
    };
    m_list = std::make_unique<ResultListView>(*m_vm, *m_files, actions);
    m_list->resize(700, height);
    m_list->show();
    // Leaves before flushing if the window never appears, and the test is marked as failed.
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    flush();
}

// Points each row at a file in the temporary folder and creates it, keeping id and name as
// makeRows gave them. The folder name is encoded to bytes first, since record paths are byte
// strings.
QList<SearchResult> tst_ResultListView::fileRows(int count)
{
    QList<SearchResult> rows = makeRows(1, count);
    for (SearchResult& r : rows) {
        r.record.path = QFile::encodeName(m_dir->path()) + "/" + r.record.name;
        touch(r.record.path);
    }
    return rows;
}

// Clicks the middle of the row, sent to the viewport because visualRect gives viewport
// coordinates. The row has to be scrolled into view for the point to hit it.
void tst_ResultListView::click(int row, Qt::KeyboardModifiers modifiers)
{
    ResultItemView* view = m_list->itemView();
    const QRect rect = view->visualRect(m_list->model()->index(row));
    // An index outside the model gives an invalid rectangle; stopping here keeps the click from
    // landing on some unrelated spot.
    QVERIFY(rect.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
}

// The clicked row and the ids differ by one: a click on row 3 hits id 4.
void tst_ResultListView::selectionRules_data()
{
    QTest::addColumn<QList<qint64>>("before");
    QTest::addColumn<int>("row"); // rows 0..7 hold ids 1..8
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<qint64>>("after");
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    QTest::newRow("plain replaces") << QList<qint64>{2, 5} << 3 << 0 << QList<qint64>{4};
    QTest::newRow("ctrl adds") << QList<qint64>{2} << 3 << ctrl << QList<qint64>{2, 4};
    QTest::newRow("ctrl removes") << QList<qint64>{2, 4} << 3 << ctrl << QList<qint64>{2};
    // The anchor is id 2 and row 4 holds id 5, so the range covers 2 to 5, both ends included. The
    // next case runs the other way, from id 7 up to id 3, with the same rule.
    QTest::newRow("shift down from a loaded anchor")
        << QList<qint64>{2} << 4 << shift << QList<qint64>{2, 3, 4, 5};
    QTest::newRow("shift up from a loaded anchor")
        << QList<qint64>{7} << 2 << shift << QList<qint64>{3, 4, 5, 6, 7};
    // Id 99 is not among the loaded rows, so there is nowhere to start a range and the click acts
    // like a plain one.
    QTest::newRow("shift with an anchor not loaded")
        << QList<qint64>{99} << 4 << shift << QList<qint64>{5};
    QTest::newRow("shift with nothing selected")
        << QList<qint64>{} << 4 << shift << QList<qint64>{5};
    // Row 2 holds id 3, which Ctrl takes out of {2, 3, 4}. Had Shift decided, the result would be
    // a range and not {2, 4}.
    QTest::newRow("ctrl wins over shift")
        << QList<qint64>{2, 3, 4} << 2 << (ctrl | shift) << QList<qint64>{2, 4};
}

// The starting selection is set in the view model, not by an earlier click, so the anchor for
// Shift has to be found from the selected ids alone. The last check makes sure that a single click
// does not open anything, whatever the modifiers.
void tst_ResultListView::selectionRules()
{
    QFETCH(QList<qint64>, before);
    QFETCH(int, row);
    QFETCH(int, modifiers);
    QFETCH(QList<qint64>, after);
    makeList();
    publish(makeRows(1, 8), 8);
    m_vm->setSelectedIDs(toSet(before));
    click(row, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(m_vm->selectedIDs(), toSet(after));
    QVERIFY(m_opened.isEmpty());
}

void tst_ResultListView::doubleClickOpensAndKeysActOnOne()
{
    makeList();
    publish(makeRows(1, 5), 5);
    ResultItemView* view = m_list->itemView();
    const QPoint third = view->visualRect(m_list->model()->index(2)).center();
    // As a window system delivers it: a click, then the second press as a double click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, third);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, third);
    // One opening for the whole gesture: the single click that came first must not have opened the
    // file too.
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().id(), 3);
    QCOMPARE(m_vm->selectedIDs(), (QSet<qint64>{3}));

    // With two rows selected the test does not fix which one the keys act on. It asks only that it
    // is a selected one, and that Space and Return pick the same.
    m_vm->setSelectedIDs({2, 4});
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(m_previewed.size(), 1);
    QVERIFY(m_vm->selectedIDs().contains(m_previewed.first().id()));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(m_opened.size(), 2);
    QCOMPARE(m_opened.last().id(), m_previewed.first().id());

    // Nothing loaded selected: nothing to act on.
    m_vm->setSelectedIDs({99});
    QTest::keyClick(view, Qt::Key_Space);
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Delete);
    // The counts are those reached above, so none of the three keys has added anything.
    QCOMPARE(m_previewed.size(), 1);
    QCOMPARE(m_opened.size(), 2);
    QVERIFY(!m_list->deleteConfirmation());
}

// An arrow is an optional bool: no value means no arrow, and true and false are the two
// directions. Hence !arrow() asks whether an arrow is missing, not which way it points.
void tst_ResultListView::headerSortsAndShowsTheArrow()
{
    makeList();
    SortHeader* header = m_list->header();
    for (SortField f : {SortField::name, SortField::path, SortField::size, SortField::date})
        QVERIFY(!header->button(f)->arrow());
    QTest::mouseClick(header->button(SortField::size), Qt::LeftButton);
    // The click reached the callback and nothing else, since this callback does not touch the sort
    // order.
    QCOMPARE(m_sorts, QList<SortField>{SortField::size});
    // The first call on a new field gives true and the second on the same field turns it to false.
    // Size was clicked but never made the sort field, so it has no arrow at the end.
    m_vm->updateSort(SortField::name);
    QCOMPARE(header->button(SortField::name)->arrow(), std::optional<bool>(true));
    m_vm->updateSort(SortField::name);
    QCOMPARE(header->button(SortField::name)->arrow(), std::optional<bool>(false));
    QVERIFY(!header->button(SortField::size)->arrow());
}

void tst_ResultListView::headerColumnsLineUpWithTheRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("few rows, no scroll bar") << 3;
    QTest::newRow("scroll bar shown") << 200;
}

// The size and date titles stand over the rows' size and date columns, which end 12
// pixels before the viewport's edge, scroll bar or not.
void tst_ResultListView::headerColumnsLineUpWithTheRows()
{
    QFETCH(int, rows);
    makeList(400);
    publish(makeRows(1, rows), rows);
    // Ten is just a dividing line between the two table values, 3 and 200, not the number of rows
    // that fit. The scroll bar appears during layout, so the check retries.
    QTRY_COMPARE(m_list->itemView()->verticalScrollBar()->isVisible(), rows > 10);
    QWidget* viewport = m_list->itemView()->viewport();
    // The viewport is narrower when the scroll bar takes room, so its right edge, not that of the
    // list, is the reference. If it ends at 700, the date title has to end at 688 and the size
    // title at 676 less kDateWidth.
    const int rowsRight = viewport->mapTo(m_list.get(), QPoint(viewport->width(), 0)).x();
    const int dateRight = rowsRight - 12;
    const int sizeRight = dateRight - ResultRowDelegate::kDateWidth - 12;
    auto right = [this](QWidget* w) { return w->mapTo(m_list.get(), QPoint(w->width(), 0)).x(); };
    // The header may be laid out after the scroll bar has appeared, so the first comparison
    // retries; once the date title stands, the size title is compared directly.
    QTRY_COMPARE(right(m_list->header()->button(SortField::date)), dateRight);
    QCOMPARE(right(m_list->header()->button(SortField::size)), sizeRight);
}

void tst_ResultListView::sentinelAsksOncePerArrival_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("asks");
    // A page of rows leaves the end in view: one more request, which then waits.
    QTest::newRow("page of rows") << QStringLiteral("rows") << 2;
    // Nothing was added and the end is still in view, yet the list must not ask again, or it would
    // go on asking for ever. The same holds for the failed page below.
    QTest::newRow("empty page") << QStringLiteral("empty") << 1;
    QTest::newRow("failed page") << QStringLiteral("fail") << 1;
}

// Answers the first request in one of three ways and counts how often the list asks in all. With
// "rows", ids 6 to 10 join the first five, the ten still fit into 600 pixels, and the sentinel
// asks a second time.
void tst_ResultListView::sentinelAsksOncePerArrival()
{
    QFETCH(QString, answer);
    QFETCH(int, asks);
    makeList(600);
    publish(makeRows(1, 5), 500);
    flush();
    // Five rows in a tall list: the sentinel is in view at once.
    QCOMPARE(m_loadMore, 1);
    QVERIFY(m_vm->isLoadingMore());
    // Taken after the first request went out, so the first of the asks is already included; that
    // is why asks - 1 further calls are expected below.
    const auto callsBefore = m_engine->calls.size();
    if (answer == QLatin1String("rows"))
        m_engine->last().reply(makeRows(6, 5));
    else if (answer == QLatin1String("empty"))
        m_engine->last().reply(QList<SearchResult>{});
    else
        m_engine->last().fail(QStringLiteral("disk"));
    // Two rounds, so that the answer can be taken in and a request that follows from it can still
    // go out.
    flush();
    flush();
    QCOMPARE(m_loadMore, asks);
    QCOMPARE(m_engine->calls.size(), callsBefore + (asks - 1));
    // Nothing more happens by itself.
    flush();
    // A list that repeats its request would show up here as a higher count.
    QCOMPARE(m_loadMore, asks);
}

// With 200 of 1000 rows loaded the list is far taller than the window, so there must be no request
// until the end is scrolled into view.
void tst_ResultListView::sentinelAsksAfterScrollingToTheEnd()
{
    makeList(500);
    publish(makeRows(1, 200), 1000);
    flush();
    QCOMPARE(m_loadMore, 0);
    QScrollBar* bar = m_list->itemView()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    flush();
    QCOMPARE(m_loadMore, 0);
    bar->setValue(bar->maximum());
    flush();
    QCOMPARE(m_loadMore, 1);
    // Scrolling about at the end while the page loads asks nothing more.
    bar->setValue(bar->maximum() - 10);
    // The end leaves the view and comes back while the request is still unanswered.
    bar->setValue(bar->maximum());
    flush();
    QCOMPARE(m_loadMore, 1);
    m_engine->last().reply(makeRows(201, 200));
    flush();
    // 200 loaded rows and 200 new ones. The end now lies a page further down, which takes the
    // sentinel out of view without any scrolling.
    QCOMPARE(m_list->model()->resultCount(), 400);
    QCOMPARE(m_loadMore, 1); // the end has moved out of view
}

void tst_ResultListView::deleteKeyTrashesAllButTheFileThatCannotGo()
{
    // This test needs the files and rows to go for real, so the flag has to be set before the
    // question is confirmed.
    m_trashForReal = true;
    makeList();
    QList<SearchResult> rows = fileRows(4);
    publish(rows, 4);
    // The second file vanished behind the index's back: it cannot go to the Trash.
    QCOMPARE(::unlink(rows.at(1).record.path.constData()), 0);
    m_vm->setSelectedIDs({1, 2, 3});
    ResultItemView* view = m_list->itemView();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete);
    // The question is already at hand when keyClick returns, so it has to open without blocking; a
    // nested dialog loop would hold the test up here.
    QMessageBox* box = m_list->deleteConfirmation();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("将 3 个文件移到回收站？"));
    QCOMPARE(box->informativeText(), QStringLiteral("此操作可在回收站中撤销。"));
    QAbstractButton* trash = buttonWithRole(box, QMessageBox::DestructiveRole);
    QVERIFY(trash);
    QCOMPARE(trash->text(), QStringLiteral("移到回收站"));
    trash->click();
    flush();
    QCOMPARE(m_deleted.size(), 1);
    // All three files are handed over, the missing one included. The failure only turns up while
    // they are being moved, and it is reported in a single alert.
    QCOMPARE(m_deleted.first().size(), 3);
    QCOMPARE(m_alerts.alerts.size(), 1);
    QCOMPARE(m_alerts.alerts.first().first, QStringLiteral("无法删除文件"));
    // Left: the file that could not go, and the one that was not selected.
    QCOMPARE(m_list->model()->resultCount(), 2);
    // Ids 1 and 3 went, so ids 2 and 4 close up to rows 0 and 1.
    QCOMPARE(m_list->model()->resultAt(0).id(), 2);
    QCOMPARE(m_list->model()->resultAt(1).id(), 4);
    QVERIFY(!exists(rows.at(0).record.path));
    QVERIFY(!exists(rows.at(2).record.path));
    QVERIFY(exists(rows.at(3).record.path));
}

void tst_ResultListView::deleteTitlesAndCancel()
{
    makeList();
    QList<SearchResult> rows = makeRows(1, 3);
    // For a single file the question quotes its name instead of a count, so the row gets a name
    // outside ASCII to check the decoding as well.
    rows[0].record.name = "计划书.pdf";
    publish(rows, 3);
    m_vm->setSelectedIDs({1});
    m_list->itemView()->setFocus();
    QTest::keyClick(m_list->itemView(), Qt::Key_Delete);
    QMessageBox* box = m_list->deleteConfirmation();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("将「计划书.pdf」移到回收站？"));
    QAbstractButton* cancel = buttonWithRole(box, QMessageBox::RejectRole);
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    cancel->click();
    flush();
    // Cancelling must not reach onDelete at all, so there is not even an empty list recorded.
    QVERIFY(m_deleted.isEmpty());
    QCOMPARE(m_list->model()->resultCount(), 3);

    // Nothing selected: no question.
    m_vm->setSelectedIDs({});
    QTest::keyClick(m_list->itemView(), Qt::Key_Delete);
    flush();
    // Covers two things: the cancelled question is no longer reported, and Delete without a
    // selection has not opened a new one.
    QVERIFY(!m_list->deleteConfirmation());
}

// Up and Down move one selected row; Up past the first row and every key that edits
// text leave the list; only Delete asks to trash.
void tst_ResultListView::keysMoveTheSelectionAndHandTypingToTheField_data()
{
    // In each row, "before" and "after" are selected ids; with five rows loaded, id 1 is the first
    // row and id 5 the last.
    QTest::addColumn<QList<qint64>>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qint64>>("after");
    QTest::addColumn<bool>("leavesUpwards");
    QTest::addColumn<bool>("typesInField");
    QTest::addColumn<bool>("asksToTrash");
    using L = QList<qint64>;
    const int none = Qt::NoModifier;
    // A null string, for keys that carry no text.
    const QString no;
    QTest::newRow("Down, nothing selected")
        << L{} << int(Qt::Key_Down) << none << no << L{1} << false << false << false;
    QTest::newRow("Down") << L{2} << int(Qt::Key_Down) << none << no << L{3} << false << false
                          << false;
    // Movement starts from the lowest selected row: {2, 4} goes to 5, not to 3, and ends with one
    // row selected.
    QTest::newRow("Down below several")
        << L{2, 4} << int(Qt::Key_Down) << none << no << L{5} << false << false << false;
    QTest::newRow("Down on the last row stays")
        << L{5} << int(Qt::Key_Down) << none << no << L{5} << false << false << false;
    QTest::newRow("Up") << L{3} << int(Qt::Key_Up) << none << no << L{2} << false << false << false;
    // Leaving keeps the selection as it was; only the callback tells that focus should move on.
    QTest::newRow("Up on the first row leaves")
        << L{1} << int(Qt::Key_Up) << none << no << L{1} << true << false << false;
    QTest::newRow("Up, nothing selected, leaves")
        << L{} << int(Qt::Key_Up) << none << no << L{} << true << false << false;
    QTest::newRow("a letter") << L{2} << int(Qt::Key_A) << none << QStringLiteral("a") << L{2}
                              << false << true << false;
    QTest::newRow("a capital") << L{2} << int(Qt::Key_B) << int(Qt::ShiftModifier)
                               << QStringLiteral("B") << L{2} << false << true << false;
    // No known key, only text, as when a character does not come from a single key. The text alone
    // has to be enough to send the event to the field.
    QTest::newRow("Chinese text") << L{2} << int(Qt::Key_unknown) << none << QStringLiteral("报")
                                  << L{2} << false << true << false;
    // Backspace has no text in this event, so it must be recognised by its key. The field gets the
    // event itself and can do the deleting.
    QTest::newRow("Backspace edits, never trashes")
        << L{2} << int(Qt::Key_Backspace) << none << no << L{2} << false << true << false;
    // The event does carry text, the control character U+0001, so text that is not empty is no
    // proof of typing. The selection also stays at {2}: the key does not select everything.
    QTest::newRow("Ctrl+A stays in the list")
        << L{2} << int(Qt::Key_A) << int(Qt::ControlModifier) << QString(QChar(1)) << L{2} << false
        << false << false;
    QTest::newRow("Delete asks") << L{2} << int(Qt::Key_Delete) << none << no << L{2} << false
                                 << false << true;
}

// Builds its own list instead of calling makeList, which does not set onLeaveUpwards and
// onTypeIntoField. Each case sends one key and then checks every possible outcome, so a key that
// does two things at once fails.
void tst_ResultListView::keysMoveTheSelectionAndHandTypingToTheField()
{
    QFETCH(QList<qint64>, before);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QList<qint64>, after);
    QFETCH(bool, leavesUpwards);
    QFETCH(bool, typesInField);
    QFETCH(bool, asksToTrash);
    int left = 0;
    QStringList typed;
    ResultListActions actions;
    actions.onDelete = [this](const QList<SearchResult>& rs) { m_deleted << rs; };
    actions.onLeaveUpwards = [&left] { ++left; };
    actions.onTypeIntoField = [&typed](QKeyEvent* event) { typed << event->text(); };
    m_list = std::make_unique<ResultListView>(*m_vm, *m_files, actions);
    m_list->resize(700, 500);
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    publish(makeRows(1, 5), 5);
    m_vm->setSelectedIDs(toSet(before));
    ResultItemView* view = m_list->itemView();
    view->setFocus();
    // Made by hand because the table pairs keys, modifiers and text freely, such as an unknown key
    // with a Chinese character. Only the press is sent, so a callback can run once at most through
    // this event.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    QApplication::sendEvent(view, &press);
    QCOMPARE(m_vm->selectedIDs(), toSet(after));
    QCOMPARE(left, leavesUpwards ? 1 : 0);
    QCOMPARE(typed.size(), typesInField ? 1 : 0);
    if (typesInField)
        QCOMPARE(typed.first(), text);
    // Delete has to stop at the question; nothing may reach onDelete without an answer.
    QCOMPARE(m_list->deleteConfirmation() != nullptr, asksToTrash);
    QVERIFY(m_deleted.isEmpty());
}

void tst_ResultListView::contextMenuTrashAsksForRowOrSelection()
{
    makeList();
    publish(makeRows(1, 5), 5);
    m_vm->setSelectedIDs({2, 4});
    // Opens the menu for one row, checks it and picks the trash entry. The menu has no parent, so
    // the smart pointer owns it and deletes it when the lambda ends; the question is therefore
    // fetched from the list afterwards.
    auto trashFrom = [&](int row) {
        std::unique_ptr<QMenu> menu(m_list->contextMenu(m_list->model()->resultAt(row), nullptr));
        QCOMPARE(m_vm->selectedIDs(), (QSet<qint64>{2, 4})); // opening changes nothing
        QStringList texts;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator())
                texts << a->text();
        }
        // The full list in order, separators left out, so adding or moving an entry means changing
        // this line too.
        QCOMPARE(texts, (QStringList{"打开", "在文件管理器中显示", "快速预览", "复制文件",
                                     "复制路径", "重命名", "移到回收站"}));
        actionNamed(menu.get(), QStringLiteral("移到回收站"))->trigger();
    };
    trashFrom(0); // not selected: that row alone
    QVERIFY(m_list->deleteConfirmation());
    // Row 0 is the first of makeRows and is named row1. The selection {2, 4} is neither used nor
    // changed.
    QCOMPARE(m_list->deleteConfirmation()->text(), QStringLiteral("将「row1」移到回收站？"));
    // Closing the question counts as no: the single entry expected in m_deleted at the end comes
    // from the second question alone.
    m_list->deleteConfirmation()->close();
    flush();
    trashFrom(3); // selected: the whole selection, in list order
    QCOMPARE(m_list->deleteConfirmation()->text(), QStringLiteral("将 2 个文件移到回收站？"));
    buttonWithRole(m_list->deleteConfirmation(), QMessageBox::DestructiveRole)->click();
    flush();
    QCOMPARE(m_deleted.size(), 1);
    QCOMPARE(m_deleted.first().size(), 2);
    // The selection is a set without order, so the order 2, 4 has to come from the loaded rows.
    QCOMPARE(m_deleted.first().at(0).id(), 2);
    QCOMPARE(m_deleted.first().at(1).id(), 4);
}

void tst_ResultListView::renameThroughTheSheet_data()
{
    QTest::addColumn<QByteArray>("oldName");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("renamed");
    QTest::newRow("plain") << QByteArray("a.txt") << QStringLiteral("计划书.txt") << true;
    // The byte 0xE9 followed by a dot is not valid UTF-8. The file can only be found if the
    // record's raw path is used, not one rebuilt from the decoded text in the sheet.
    QTest::newRow("from a name that is not UTF-8")
        << QByteArray("caf\xe9.txt") << QStringLiteral("cafe.txt") << true;
    // A rename at system level would silently replace the other file, so this has to be refused
    // first.
    QTest::newRow("a name that exists")
        << QByteArray("a.txt") << QStringLiteral("other.txt") << false;
    QTest::newRow("empty") << QByteArray("a.txt") << QString() << false;
    QTest::newRow("dot") << QByteArray("a.txt") << QStringLiteral(".") << false;
    QTest::newRow("dot-dot") << QByteArray("a.txt") << QStringLiteral("..") << false;
    // The test creates the folder sub, so this move would work on disk; it has to be turned down
    // because of the slash.
    QTest::newRow("slash") << QByteArray("a.txt") << QStringLiteral("sub/b.txt") << false;
    QTest::newRow("climbing out") << QByteArray("a.txt") << QStringLiteral("../b.txt") << false;
    // The length is given because the text would otherwise end at the NUL and become plain "b".
    // The six bytes are b, NUL, dot, t, x and t.
    QTest::newRow("NUL") << QByteArray("a.txt") << QString::fromUtf8("b\0.txt", 6) << false;
}

// Renames the first of two files through the menu and the sheet. A success must change disk and
// row together; a refusal must give one alert and leave both alone.
void tst_ResultListView::renameThroughTheSheet()
{
    QFETCH(QByteArray, oldName);
    QFETCH(QString, typed);
    QFETCH(bool, renamed);
    makeList();
    const QByteArray folder = QFile::encodeName(m_dir->path());
    QList<SearchResult> rows = makeRows(1, 2);
    rows[0].record.name = oldName;
    rows[0].record.path = folder + "/" + oldName;
    rows[1].record.name = "other.txt";
    rows[1].record.path = folder + "/other.txt";
    touch(rows[0].record.path);
    touch(rows[1].record.path);
    QVERIFY(::mkdir((folder + "/sub").constData(), 0755) == 0);
    publish(rows, 2);

    std::unique_ptr<QMenu> menu(m_list->contextMenu(rows.at(0), nullptr));
    actionNamed(menu.get(), QStringLiteral("重命名"))->trigger();
    RenameSheet* sheet = m_list->renameSheet();
    QVERIFY(sheet);
    // The sheet shows readable text even where the name's bytes do not decode cleanly.
    QCOMPARE(sheet->text(), QFile::decodeName(oldName));
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    // A bare Return does not confirm.
    sheet->field()->setText(typed);
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    QVERIFY(sheet->isVisible());
    // Ctrl+Return is what confirms; the bare Return above had to leave the sheet open with the
    // typed text.
    QTest::keyClick(sheet->field(), Qt::Key_Return, Qt::ControlModifier);
    flush();
    // Accepts a sheet that is already deleted as well as one that is only hidden.
    QVERIFY(!m_list->renameSheet() || !m_list->renameSheet()->isVisible());

    const SearchResult row = m_list->model()->resultAt(0);
    if (renamed) {
        const QByteArray target = folder + "/" + QFile::encodeName(typed);
        QVERIFY(m_alerts.alerts.isEmpty());
        QVERIFY(exists(target));
        QVERIFY(!exists(rows[0].record.path));
        // The row follows the file.
        QCOMPARE(row.record.path, target);
        QCOMPARE(row.record.name, QFile::encodeName(typed));
        // The text the view displays has to change along with the record, while the id stays the
        // same, so a selection by id still fits the row.
        QCOMPARE(m_list->model()->index(0).data().toString(), typed);
        QCOMPARE(row.id(), 1);
    } else {
        QCOMPARE(m_alerts.alerts.size(), 1);
        QCOMPARE(m_alerts.alerts.first().first, QStringLiteral("无法重命名"));
        QVERIFY(exists(rows[0].record.path));
        QVERIFY(exists(rows[1].record.path));
        // Makes sure that a refused name has not put the file into the subfolder or above the
        // temporary folder either.
        QVERIFY(!exists(folder + "/sub/b.txt"));
        QVERIFY(!exists(QFile::encodeName(QDir(m_dir->path()).absoluteFilePath("../b.txt"))));
        QCOMPARE(row.record.path, rows[0].record.path);
    }
    // Holds for both outcomes: the typed text can still be read once the sheet has closed.
    QCOMPARE(m_list->renameText(), typed);
}

void tst_ResultListView::copyFromTheMenu()
{
    makeList();
    QList<SearchResult> rows = makeRows(1, 1);
    // The space and the Chinese characters show whether the path is turned into a URL properly. No
    // such file is created, so copying must not depend on it being there.
    rows[0].record.path = "/home/u/照片 1.jpg";
    publish(rows, 1);
    std::unique_ptr<QMenu> menu(m_list->contextMenu(rows.at(0), nullptr));
    actionNamed(menu.get(), QStringLiteral("复制文件"))->trigger();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/u/照片 1.jpg"))});
    // The format that GNOME file managers read: the word copy on the first line, then one file URL
    // per line.
    QVERIFY(
        data->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("copy\nfile:///"));
    actionNamed(menu.get(), QStringLiteral("复制路径"))->trigger();
    // Plain text gets the path as it is, without URL escapes.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("/home/u/照片 1.jpg"));
}

void tst_ResultListView::iconsAreLookedUpOnlyForPaintedRows()
{
    makeList(450); // ten rows in view
    publish(makeRows(1, 200), 200);
    // Paints at once instead of waiting for a paint event, so the counter read next includes the
    // rows in view.
    m_list->itemView()->viewport()->repaint();
    const int looked = m_list->icons()->lookupsStarted();
    QVERIFY(looked > 0);
    // About ten rows fit, and the limit leaves a little slack for rows cut off at the edge.
    // Looking up all the rows would give 200.
    QVERIFY2(looked <= 12, qPrintable(QString::number(looked)));
    // The names arrive from the background; a new search forgets them.
    QTRY_COMPARE(m_list->icons()->lookupsPending(), 0);
    // Copied, because the new search below replaces the results while this record is still needed.
    const FileRecord first = m_vm->results().at(0).record;
    (void)m_list->icons()->icon(first, 1.0);
    QCOMPARE(m_list->icons()->lookupsStarted(), looked); // known: no new lookup
    // Runs a second search by hand: the text starts the debounce, firing it sends the query, and
    // the engine's latest call is answered first with rows and, after a flush, with the total.
    m_vm->setQueryText(QStringLiteral("y"));
    QVERIFY(m_timer->fire());
    m_engine->last().reply(makeRows(500, 3));
    flush();
    m_engine->last().reply(qint64(3));
    flush();
    // Read again because painting the three new rows may have started lookups of its own.
    const int afterReset = m_list->icons()->lookupsStarted();
    // The old file is unknown once more, so the answer is a null icon for now and exactly one new
    // lookup.
    QVERIFY(m_list->icons()->icon(first, 1.0).isNull());
    QCOMPARE(m_list->icons()->lookupsStarted(), afterReset + 1);
}

void tst_ResultListView::underscoresShowInNamesAndFolders_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("inName"); // else in the folder line
    QTest::addColumn<qreal>("ratio");
    const QByteArray name = QStringLiteral("a_b_c_批量_é.txt").toUtf8();
    for (qreal ratio : {1.0, 2.0}) {
        const QByteArray scale = " at scale " + QByteArray::number(ratio);
        QTest::newRow("name" + scale) << "/" + name << true << ratio;
        // The same text moves into the folder part and the name becomes "x", so each text line of
        // the row gets tested with underscores.
        QTest::newRow("folder" + scale) << "/" + name + "/x" << false << ratio;
    }
}

// The Chinese fallback font reaches further below the baseline than the Latin font; a
// line box sized from the Latin font alone clips the underscores away.
void tst_ResultListView::underscoresShowInNamesAndFolders()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, inName);
    QFETCH(qreal, ratio);
    makeList();
    SearchResult result;
    result.record.id = 1;
    result.record.path = path;
    // The part after the last slash: "/a/x" gives "x".
    result.record.name = path.mid(path.lastIndexOf('/') + 1);
    result.record.size = 2048;
    publish({result}, 1);

    QAbstractItemView* view = m_list->itemView();
    const QModelIndex index = view->model()->index(0, 0);
    QStyleOptionViewItem option;
    // The delegate is called directly with a rectangle of its own, so the picture does not depend
    // on the window's size or scroll position.
    option.rect = QRect(0, 0, 600, ResultRowDelegate::kRowHeight);
    QImage image((option.rect.size() * ratio), QImage::Format_ARGB32_Premultiplied);
    // Lets the painter work in logical pixels while the image holds ratio times as many in each
    // direction.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    {
        // The block ends the painter before the image's pixels are read.
        QPainter painter(&image);
        view->itemDelegate()->paint(&painter, option, index);
    }

    // The columns of the first underscore: after "a" in the name, after "/a" in the
    // folder line, in the fonts the row draws.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Size and weight have to match the fonts of the delegate. Otherwise the columns worked out
    // below would miss the underscore.
    font.setPixelSize(inName ? 13 : 11);
    font.setWeight(inName ? QFont::Medium : QFont::Normal);
    const QFontMetricsF metrics(font);
    const QString before = inName ? QStringLiteral("a") : QStringLiteral("/a");
    const qreal left = ResultRowDelegate::kIconColumn + metrics.horizontalAdvance(before);
    const qreal right = ResultRowDelegate::kIconColumn + metrics.horizontalAdvance(before + '_');
    int inked = 0, columns = 0;
    // Goes from logical to device pixels and leaves out one logical pixel at each end, where the
    // neighbouring letters may reach in. With ratio 2, left 50.3 and right 56.3, x runs from 103
    // to 109, which is 7 columns.
    for (int x = int(std::ceil((left + 1) * ratio)); x < int((right - 1) * ratio); ++x, ++columns) {
        for (int y = 0; y < image.height(); ++y) {
            // One pixel darker than 200 on the white ground is enough to count the column, however
            // far down it lies.
            if (qGray(image.pixel(x, y)) < 200) {
                ++inked;
                break;
            }
        }
    }
    // Without this, zero columns would pass the next check, as 0 >= 0.
    QVERIFY(columns > 0);
    // At least half the columns must show ink, which allows for faint smoothing: of 7 columns, 4
    // will do (8 >= 7) and 3 will not (6 < 7).
    QVERIFY2(inked * 2 >= columns,
             qPrintable(QStringLiteral("%1 of %2 columns").arg(inked).arg(columns)));
}

// The search view drops the list when the results go; a sheet or question still open
// over the window must not answer into a list that is gone.
void tst_ResultListView::sheetAndQuestionGoWithTheList()
{
    QWidget window;
    // A plain pointer with the window as its parent, so that the test can delete the list while
    // the window stays open.
    auto* list = new ResultListView(*m_vm, *m_files, {}, &window);
    window.resize(700, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    publish(makeRows(1, 2), 2);
    list->beginRename(m_vm->results().at(0));
    list->confirmDelete(m_vm->results());
    // A QPointer turns null when its object is destroyed, so it can be asked safely after the
    // deletion.
    QPointer<QDialog> sheet = list->renameSheet();
    QPointer<QMessageBox> box = list->deleteConfirmation();
    QVERIFY(sheet && box);
    // The checks follow with no event processing in between, so the sheet and the question have to
    // be gone by the time the destructor returns; a deferred deletion would be too late.
    delete list;
    QVERIFY(!sheet);
    QVERIFY(!box);
}

// Supplies main with a QApplication. The moc output is included below because the class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(tst_ResultListView)
#include "tst_ResultListView.moc"
