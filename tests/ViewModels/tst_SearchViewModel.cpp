/*
 * Takes SearchViewModel through its searches step by step, with a debounce timer that runs out
 * when the test calls fire() and an engine that records its calls and answers when told to. A text
 * search goes from setQueryText() through the timer to a call for rows, then to a call for the
 * count, and publishes once the count is in; a regular expression needs no count. Answers arrive
 * through the event loop, so flush() has to follow a reply before its effect can be checked.
 * Several tests hold answers back, swap their order or let them fail, to show which search may
 * still publish.
 */
#include "Core/Support/UserDefaults.h"
#include "support/FakeSearchEngine.h"
#include "support/ui/ManualDebounceTimer.h"
#include "ViewModels/SearchViewModel.h"

#include <limits>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zs;
using zs::test::FakeSearchEngine;
using zs::test::makeRows;
using zs::test::ManualDebounceTimer;

namespace {
// prefix1, prefix2, ... prefix<count>
QStringList numbered(const QString& prefix, int count)
{
    // Numbers start at 1, so numbered("t", 8) gives t1 to t8; a count below 1 gives an empty list.
    QStringList texts;
    for (int i = 1; i <= count; ++i)
        texts << prefix + QString::number(i);
    return texts;
}
} // namespace

class tst_SearchViewModel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keystrokesWithinDebounceRunOneSearch();
    void equalAssignmentRestartsDebounceSilently();
    void clearingTextWhileSearchRuns();
    void emptyTextWithActiveFilterAsksNothing();
    void blankTextSearchesEmptyModeAndIsRecorded();
    void pagesUntilTheTotal();
    void loadMoreRefusedWhenBusyOrBeforeSearch();
    void regexResultsArriveWhole();
    void staleAnswersPublishNothing_data();
    void staleAnswersPublishNothing();
    void pageDiscardedByNewerSearch_data();
    void pageDiscardedByNewerSearch();
    void failedSearchKeepsOldRows_data();
    void failedSearchKeepsOldRows();
    void emptyPageEndsPaging();
    void failedPageStopsPagingUntilNextSearch();
    void sortChangeSearchesAtOnce();
    void sortChangeLeavesPendingDebounce();
    void removeResultsDropsRowsAndSelection();
    void recentSearchesRules_data();
    void recentSearchesRules();
    void storedRecentSearchesAreRead_data();
    void storedRecentSearchesAreRead();
    void destroyedWithAnswerPending();
    void systemTimerRunsOut();

private:
    void makeViewModel();
    // Delivers every answer the test has released and what those answers start.
    static void flush();
    // Types `text`, lets the debounce run out and answers with `rows` and `total`.
    void completeSearch(const QString& text, const QList<SearchResult>& rows, qint64 total);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    // Shared with the view model, so the test can still look at the recorded calls after the view
    // model is gone.
    std::shared_ptr<FakeSearchEngine> m_engine;
    // Dangles once m_vm is reset; makeViewModel() sets it anew together with the view model.
    ManualDebounceTimer* m_timer = nullptr; // owned by m_vm
    std::unique_ptr<SearchViewModel> m_vm;
};

void tst_SearchViewModel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_defaults = std::make_unique<UserDefaults>(m_dir->filePath("settings.ini"));
    m_engine = std::make_shared<FakeSearchEngine>();
    makeViewModel();
}

void tst_SearchViewModel::cleanup()
{
    // The view model was given a reference to the settings, so it has to go before them.
    m_vm.reset();
    m_engine.reset();
    m_defaults.reset();
    m_dir.reset();
}

// Tests that put a stored list into the settings call this again, because the recent searches are
// read when the view model is built.
void tst_SearchViewModel::makeViewModel()
{
    auto timer = std::make_unique<ManualDebounceTimer>();
    // Taken before the move below, which leaves the local pointer empty.
    m_timer = timer.get();
    m_vm = std::make_unique<SearchViewModel>(m_engine, *m_defaults, std::move(timer));
}

void tst_SearchViewModel::flush()
{
    // Handling one answer can queue further events, so the loop is turned several times; the fixed
    // number keeps a test from hanging here.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// Fits only texts that lead to a rows call and then a count. A regular expression or a blank text
// would fail the checks on the second call.
void tst_SearchViewModel::completeSearch(const QString& text, const QList<SearchResult>& rows,
                                         qint64 total)
{
    m_vm->setQueryText(text);
    QVERIFY(m_timer->fire());
    // Read after the timer has fired, so it includes the rows call; the answer to that must add
    // exactly one more call, the count.
    const auto before = m_engine->calls.size();
    QVERIFY(before > 0);
    m_engine->last().reply(rows);
    flush();
    QCOMPARE(m_engine->calls.size(), before + 1);
    QVERIFY(m_engine->last().isCount);
    m_engine->last().reply(total);
    flush();
    QVERIFY(!m_vm->isSearching());
}

void tst_SearchViewModel::keystrokesWithinDebounceRunOneSearch()
{
    QSignalSpy searching(m_vm.get(), &SearchViewModel::isSearchingChanged);
    m_vm->setQueryText("a");
    m_vm->setQueryText("ab");
    m_vm->setQueryText("abc");
    // Each keystroke starts the same timer over, so three starts still end in a single search.
    QCOMPARE(m_timer->starts, 3);
    QCOMPARE(m_timer->lastInterval, std::chrono::milliseconds(150));
    QVERIFY(m_engine->calls.isEmpty());

    QVERIFY(m_timer->fire());
    QCOMPARE(m_engine->calls.size(), 1);
    // Only good until the flush below, since the count call is then added to the list and may move
    // its elements.
    const auto& call = m_engine->calls[0];
    QVERIFY(!call.isCount);
    QCOMPARE(call.query.text, QString("abc"));
    QCOMPARE(call.query.mode.kind, SearchMode::Kind::fts);
    QCOMPARE(call.limit, 200);
    QCOMPARE(call.offset, 0);
    QVERIFY(m_vm->isSearching());

    call.reply(makeRows(1, 3));
    flush();
    QCOMPARE(m_engine->calls.size(), 2);
    QVERIFY(m_engine->calls[1].isCount);
    QCOMPARE(m_engine->calls[1].query.text, QString("abc"));
    QVERIFY(m_vm->results().isEmpty()); // nothing shows before the count is in
    m_engine->calls[1].reply(qint64{3});
    flush();

    QCOMPARE(m_vm->results(), makeRows(1, 3));
    QCOMPARE(m_vm->totalCount(), 3);
    QCOMPARE(m_vm->resultCount(), 3);
    QVERIFY(!m_vm->hasMore());
    QVERIFY(!m_vm->isSearching());
    // On at the start and off at the end: the step from rows to count does not show as a change.
    QCOMPARE(searching.count(), 2);
    QCOMPARE(m_vm->recentSearches(), QStringList{"abc"});
    QCOMPARE(m_engine->calls.size(), 2);
}

void tst_SearchViewModel::equalAssignmentRestartsDebounceSilently()
{
    QSignalSpy textChanged(m_vm.get(), &SearchViewModel::queryTextChanged);
    QSignalSpy filterChanged(m_vm.get(), &SearchViewModel::filterChanged);
    m_vm->setQueryText("abc");
    m_vm->setQueryText("abc");
    QCOMPARE(textChanged.count(), 1);
    // The equal text sends no signal but still starts the wait over.
    QCOMPARE(m_timer->starts, 2);

    SearchFilter images;
    images.category = FileTypeCategory::image;
    m_vm->setFilter(images);
    m_vm->setFilter(images);
    QCOMPARE(filterChanged.count(), 1);
    // Two starts from the text and two from the filter; the repeated filter counts as well.
    QCOMPARE(m_timer->starts, 4);

    QVERIFY(m_timer->fire());
    QCOMPARE(m_engine->calls.size(), 1);
    QCOMPARE(m_engine->calls[0].query.filter, images);
}

void tst_SearchViewModel::clearingTextWhileSearchRuns()
{
    completeSearch("old", makeRows(1, 5), 5);
    m_vm->setQueryText("abcd");
    QVERIFY(m_timer->fire());
    // An index rather than last(), because this call is answered only after the text has been
    // cleared.
    const auto rowsCall = m_engine->calls.size() - 1;
    QVERIFY(m_vm->isSearching());

    // An empty text without a filter acts at once: it stops the timer and drops the rows without
    // waiting for a search.
    m_vm->setQueryText("");
    QVERIFY(!m_timer->isActive());
    QVERIFY(m_vm->results().isEmpty());
    QCOMPARE(m_vm->resultCount(), 0);
    QVERIFY(!m_vm->isSearching());
    QCOMPARE(m_vm->totalCount(), 5); // kept until the running search ends

    // The running search was not cancelled: it still publishes and is recorded.
    m_engine->calls[rowsCall].reply(makeRows(10, 200));
    flush();
    m_engine->last().reply(qint64{300});
    flush();
    QCOMPARE(m_vm->results(), makeRows(10, 200));
    QCOMPARE(m_vm->totalCount(), 300);
    QCOMPARE(m_vm->resultCount(), 300);
    QVERIFY(m_vm->hasMore());
    // The entry is the text the search was started with, not the empty text now in the field.
    QCOMPARE(m_vm->recentSearches(), (QStringList{"abcd", "old"}));
}

void tst_SearchViewModel::emptyTextWithActiveFilterAsksNothing()
{
    completeSearch("old", makeRows(1, 5), 5);
    SearchFilter large;
    large.sizePreset = SizePreset::large;
    m_vm->setQueryText("");
    m_vm->setFilter(large);
    // The active filter makes the difference: with it, an empty text waits for the timer and runs
    // a search instead of just clearing.
    QVERIFY(m_timer->isActive());
    QVERIFY(m_timer->fire());
    // Even a search that asks the engine nothing ends through the event loop, so the busy flag can
    // be seen until the flush.
    QVERIFY(m_vm->isSearching());
    flush();

    QCOMPARE(m_engine->calls.size(), 2); // only those of "old"
    QVERIFY(m_vm->results().isEmpty());
    QCOMPARE(m_vm->totalCount(), 0);
    QCOMPARE(m_vm->resultCount(), 0);
    QVERIFY(!m_vm->hasMore());
    QVERIFY(!m_vm->isSearching());
    QCOMPARE(m_vm->recentSearches(), QStringList{"old"});
}

void tst_SearchViewModel::blankTextSearchesEmptyModeAndIsRecorded()
{
    completeSearch("old", makeRows(1, 5), 5);
    m_vm->setQueryText("   ");
    QCOMPARE(m_vm->results().size(), 5); // blanks are text: nothing is cleared at once
    QVERIFY(m_timer->fire());
    flush();
    QCOMPARE(m_engine->calls.size(), 2);
    QVERIFY(m_vm->results().isEmpty());
    QCOMPARE(m_vm->totalCount(), 0);
    // Blanks are recorded as typed, without trimming, while the empty text in the test above
    // leaves no entry.
    QCOMPARE(m_vm->recentSearches(), (QStringList{"   ", "old"}));
}

void tst_SearchViewModel::pagesUntilTheTotal()
{
    completeSearch("report", makeRows(1, 200), 450);
    QCOMPARE(m_vm->results().size(), 200);
    QCOMPARE(m_vm->totalCount(), 450);
    QVERIFY(m_vm->hasMore());

    QSignalSpy resultsChanged(m_vm.get(), &SearchViewModel::resultsChanged);
    // Each pair is an offset and the number of rows it brings. Ids start at 1, so offset 200
    // brings 201 to 400, and offset 400 brings 401 to 450, which reaches the total.
    for (const auto& [offset, rows] : {std::pair<qint64, qint64>{200, 200}, {400, 50}}) {
        const auto before = m_engine->calls.size();
        m_vm->loadMore();
        QVERIFY(m_vm->isLoadingMore());
        m_vm->loadMore(); // refused while a page loads
        QCOMPARE(m_engine->calls.size(), before + 1);
        const auto& call = m_engine->last();
        QVERIFY(!call.isCount);
        QCOMPARE(call.query.text, QString("report"));
        QCOMPARE(call.offset, offset);
        QCOMPARE(call.limit, 200);
        call.reply(makeRows(offset + 1, rows));
        flush();
        QVERIFY(!m_vm->isLoadingMore());
    }
    QCOMPARE(resultsChanged.count(), 2);
    QCOMPARE(m_vm->results(), makeRows(1, 450));
    QCOMPARE(m_vm->totalCount(), 450);
    QCOMPARE(m_vm->resultCount(), 450);
    QVERIFY(!m_vm->hasMore());

    // With 450 of 450 rows loaded, a further request must not reach the engine.
    const auto before = m_engine->calls.size();
    m_vm->loadMore();
    QCOMPARE(m_engine->calls.size(), before);
    QVERIFY(!m_vm->isLoadingMore());
}

void tst_SearchViewModel::loadMoreRefusedWhenBusyOrBeforeSearch()
{
    m_vm->loadMore();
    QVERIFY(!m_vm->isLoadingMore());
    QVERIFY(m_engine->calls.isEmpty());

    completeSearch("report", makeRows(1, 200), 450);
    m_vm->setQueryText("report2");
    QVERIFY(m_timer->fire());
    QVERIFY(m_vm->isSearching());
    const auto before = m_engine->calls.size();
    // The 200 old rows of 450 are still shown, but a page for them would extend a list that the
    // running search is about to replace.
    m_vm->loadMore();
    QCOMPARE(m_engine->calls.size(), before);
    QVERIFY(!m_vm->isLoadingMore());
}

void tst_SearchViewModel::regexResultsArriveWhole()
{
    m_vm->setQueryText("r:^IMG_\\d+");
    QVERIFY(m_timer->fire());
    QCOMPARE(m_engine->calls.size(), 1);
    QCOMPARE(m_engine->last().query.mode.kind, SearchMode::Kind::regex);
    // No limit in effect: the rows come in one answer, and 3000 of them show that the page size of
    // 200 does not apply.
    QCOMPARE(m_engine->last().limit, std::numeric_limits<qint64>::max());
    QCOMPARE(m_engine->last().offset, 0);
    m_engine->last().reply(makeRows(1, 3000));
    flush();

    QCOMPARE(m_engine->calls.size(), 1); // no count for a regular expression
    QCOMPARE(m_vm->results().size(), 3000);
    QCOMPARE(m_vm->totalCount(), 3000);
    QCOMPARE(m_vm->resultCount(), 3000);
    QVERIFY(!m_vm->hasMore());
    QCOMPARE(m_vm->recentSearches(), QStringList{"r:^IMG_\\d+"});
    m_vm->loadMore();
    QCOMPARE(m_engine->calls.size(), 1);
}

// In each row a first search is overtaken by "second", and its outstanding answer is then released
// before or after the new search has finished.
void tst_SearchViewModel::staleAnswersPublishNothing_data()
{
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<bool>("oldAtCount"); // the old search got its rows and awaits its count
    QTest::addColumn<bool>("oldFails");
    QTest::addColumn<bool>("oldLast"); // the old answer comes after the new search finished
    QTest::newRow("rows, after the new results") << "first" << false << false << true;
    QTest::newRow("rows, before the new results") << "first" << false << false << false;
    QTest::newRow("count, after the new results") << "first" << true << false << true;
    QTest::newRow("count, before the new results") << "first" << true << false << false;
    QTest::newRow("count fails") << "first" << true << true << true;
    QTest::newRow("rows fail") << "first" << false << true << false;
    // This search has no count step, so its rows alone would be enough to publish, had it not been
    // overtaken.
    QTest::newRow("regular expression") << "r:first" << false << false << true;
}

void tst_SearchViewModel::staleAnswersPublishNothing()
{
    QFETCH(QString, oldText);
    QFETCH(bool, oldAtCount);
    QFETCH(bool, oldFails);
    QFETCH(bool, oldLast);
    m_vm->setQueryText(oldText);
    QVERIFY(m_timer->fire());
    if (oldAtCount) {
        m_engine->last().reply(makeRows(1, 7));
        flush();
        QVERIFY(m_engine->last().isCount);
    }
    // Copied, not referenced, because later calls are added to the list before this one is
    // answered.
    const auto oldCall = m_engine->last();
    m_vm->setQueryText("second");
    QVERIFY(m_timer->fire());
    const auto newCall = m_engine->last();

    auto releaseOld = [&] {
        const auto before = m_engine->calls.size();
        if (oldFails)
            oldCall.fail("磁盘已满");
        else if (oldCall.isCount)
            oldCall.reply(qint64{7});
        else
            oldCall.reply(makeRows(1, 7));
        flush();
        // Rows that come too late must not lead to a count call either. A failed check here leaves
        // only the lambda.
        QCOMPARE(m_engine->calls.size(), before); // a stale search asks nothing more
    };
    if (!oldLast)
        releaseOld();
    newCall.reply(makeRows(100, 2));
    flush();
    // The last call is the new search's count, which holds only because the stale answer added no
    // call of its own.
    m_engine->last().reply(qint64{2});
    flush();
    if (oldLast)
        releaseOld();

    QCOMPARE(m_vm->results(), makeRows(100, 2));
    QCOMPARE(m_vm->totalCount(), 2);
    QVERIFY(m_vm->errorMessage().isEmpty());
    QVERIFY(!m_vm->isSearching());
    QCOMPARE(m_vm->recentSearches(), QStringList{"second"});
}

void tst_SearchViewModel::pageDiscardedByNewerSearch_data()
{
    QTest::addColumn<bool>("pageAfterNewResults");
    QTest::newRow("page arrives while the new search runs") << false;
    QTest::newRow("page arrives after the new results") << true;
}

void tst_SearchViewModel::pageDiscardedByNewerSearch()
{
    QFETCH(bool, pageAfterNewResults);
    completeSearch("report", makeRows(1, 200), 450);
    m_vm->loadMore();
    const auto pageCall = m_engine->last();

    m_vm->setQueryText("budget");
    QVERIFY(m_timer->fire());
    const auto rowsCall = m_engine->last();
    if (!pageAfterNewResults) {
        pageCall.reply(makeRows(201, 200));
        flush();
        // The page's answer ends the loading state even though its rows are thrown away.
        QVERIFY(!m_vm->isLoadingMore());
        QCOMPARE(m_vm->results(), makeRows(1, 200));
    }
    rowsCall.reply(makeRows(1000, 200));
    flush();
    m_engine->last().reply(qint64{300});
    flush();
    if (pageAfterNewResults) {
        // The new search does not end the loading state of the old page; only that page's own
        // answer does.
        QVERIFY(m_vm->isLoadingMore());
        pageCall.reply(makeRows(201, 200));
        flush();
        QVERIFY(!m_vm->isLoadingMore());
    }
    QCOMPARE(m_vm->results(), makeRows(1000, 200));
    QVERIFY(m_vm->hasMore());

    // Paging goes on from the new search's own offset.
    m_vm->loadMore();
    QCOMPARE(m_engine->last().query.text, QString("budget"));
    // The new search has fetched 200 rows. Had the discarded page been counted, the offset would
    // be 400.
    QCOMPARE(m_engine->last().offset, 200);
}

void tst_SearchViewModel::failedSearchKeepsOldRows_data()
{
    QTest::addColumn<bool>("countFails");
    QTest::newRow("rows fail") << false;
    QTest::newRow("count fails") << true;
}

void tst_SearchViewModel::failedSearchKeepsOldRows()
{
    QFETCH(bool, countFails);
    completeSearch("report", makeRows(1, 200), 450);
    m_vm->setQueryText("budget");
    QVERIFY(m_timer->fire());
    // Paging is off as soon as a new search starts, although 200 of 450 old rows are shown.
    QVERIFY(!m_vm->hasMore());
    if (countFails) {
        // These ten rows have arrived but wait for their count; when it fails they are dropped and
        // the old rows stay.
        m_engine->last().reply(makeRows(1000, 10));
        flush();
    }
    m_engine->last().fail("数据库已损坏");
    flush();

    QCOMPARE(m_vm->errorMessage(), QString("搜索失败：数据库已损坏"));
    QVERIFY(!m_vm->isSearching());
    QCOMPARE(m_vm->results(), makeRows(1, 200));
    QCOMPARE(m_vm->totalCount(), 450);
    QCOMPARE(m_vm->resultCount(), 450);
    // Stays false after the failure, even though the restored picture is 200 rows of 450.
    QVERIFY(!m_vm->hasMore());
    QCOMPARE(m_vm->recentSearches(), QStringList{"report"});
    m_vm->loadMore();
    QVERIFY(!m_vm->isLoadingMore());

    // Clearing the text leaves the message; the next search clears it as it starts.
    m_vm->setQueryText("");
    QVERIFY(!m_vm->errorMessage().isEmpty());
    m_vm->setQueryText("budget");
    QVERIFY(m_timer->fire());
    QVERIFY(m_vm->errorMessage().isEmpty());
}

void tst_SearchViewModel::emptyPageEndsPaging()
{
    completeSearch("report", makeRows(1, 200), 450);
    m_vm->loadMore();
    // The count promised 450 rows but nothing comes at offset 200. If paging did not end here,
    // each further request would ask for the same empty page.
    m_engine->last().reply(QList<SearchResult>{});
    flush();
    QVERIFY(!m_vm->hasMore());
    QVERIFY(!m_vm->isLoadingMore());
    QCOMPARE(m_vm->results().size(), 200);
    const auto before = m_engine->calls.size();
    m_vm->loadMore();
    QCOMPARE(m_engine->calls.size(), before);
}

void tst_SearchViewModel::failedPageStopsPagingUntilNextSearch()
{
    completeSearch("report", makeRows(1, 200), 450);
    QSignalSpy resultsChanged(m_vm.get(), &SearchViewModel::resultsChanged);
    m_vm->loadMore();
    m_engine->last().fail("数据库忙");
    flush();
    QVERIFY(!m_vm->isLoadingMore());
    // hasMore() still tells that rows are missing, so it alone does not decide whether loadMore()
    // asks: the call below is refused all the same.
    QVERIFY(m_vm->hasMore());
    // Unlike a failed search, a failed page leaves no message.
    QVERIFY(m_vm->errorMessage().isEmpty());
    QCOMPARE(resultsChanged.count(), 0);

    const auto before = m_engine->calls.size();
    m_vm->loadMore();
    QCOMPARE(m_engine->calls.size(), before);

    // The same text searched again is enough to lift the stop.
    completeSearch("report", makeRows(1, 200), 450);
    m_vm->loadMore();
    QVERIFY(m_vm->isLoadingMore());
    QCOMPARE(m_engine->last().offset, 200);
}

void tst_SearchViewModel::sortChangeSearchesAtOnce()
{
    QSignalSpy ascending(m_vm.get(), &SearchViewModel::sortAscendingChanged);
    QSignalSpy sortBy(m_vm.get(), &SearchViewModel::sortByChanged);

    // Even with no text and no filter the sort change searches, in the empty mode.
    m_vm->updateSort(SortField::relevance);
    // Relevance was the sort field already, so choosing it again flips the direction, here from
    // ascending to descending.
    QVERIFY(!m_vm->sortAscending());
    QCOMPARE(ascending.count(), 1);
    flush();
    QVERIFY(m_engine->calls.isEmpty());
    QVERIFY(!m_vm->isSearching());
    QVERIFY(m_vm->results().isEmpty());
    QCOMPARE(m_vm->totalCount(), 0);
    QVERIFY(m_vm->recentSearches().isEmpty());

    completeSearch("report", makeRows(1, 200), 450);
    m_vm->updateSort(SortField::size);
    QCOMPARE(m_vm->sortBy(), SortField::size);
    // A different field starts out ascending, whatever the direction was before.
    QVERIFY(m_vm->sortAscending());
    QCOMPARE(sortBy.count(), 1);
    QVERIFY(!m_vm->hasMore());
    m_vm->loadMore(); // nothing to page until the new search is in
    // Read before the flush, because the sort change reaches the engine only through the event
    // loop.
    const auto before = m_engine->calls.size();
    flush();
    QCOMPARE(m_engine->calls.size(), before + 1);
    QCOMPARE(m_engine->last().query.sortBy, SortField::size);
    QVERIFY(m_engine->last().query.sortAscending);

    m_vm->updateSort(SortField::size);
    flush();
    QCOMPARE(m_engine->last().query.sortBy, SortField::size);
    QVERIFY(!m_engine->last().query.sortAscending);
    QVERIFY(!m_timer->isActive()); // no debounce involved
}

void tst_SearchViewModel::sortChangeLeavesPendingDebounce()
{
    m_vm->setQueryText("report");
    m_vm->updateSort(SortField::name);
    flush();
    QCOMPARE(m_engine->calls.size(), 1);
    // The sort change searches at once but leaves the waiting timer alone, so the text's own
    // search still follows.
    QVERIFY(m_timer->isActive());
    const auto sortCall = m_engine->last();
    QVERIFY(m_timer->fire());
    QCOMPARE(m_engine->calls.size(), 2);
    QCOMPARE(m_engine->last().query.sortBy, SortField::name);

    // The debounced search replaced the one the sort change started.
    sortCall.reply(makeRows(1, 3));
    flush();
    // A live search would now ask for its count as a third call; the replaced one does not.
    QCOMPARE(m_engine->calls.size(), 2);
}

void tst_SearchViewModel::removeResultsDropsRowsAndSelection()
{
    completeSearch("report", makeRows(1, 200), 450);
    m_vm->setSelectedIDs({3, 7, 9});
    // The selection is a set, yet the results come back in the order of the list.
    QCOMPARE(m_vm->selectedResults(),
             (QList<SearchResult>{makeRows(3, 1)[0], makeRows(7, 1)[0], makeRows(9, 1)[0]}));
    QSignalSpy resultsChanged(m_vm.get(), &SearchViewModel::resultsChanged);
    QSignalSpy selectionChanged(m_vm.get(), &SearchViewModel::selectedIDsChanged);

    // 3 is selected and 4 is not: both rows go, leaving 198, but the selection loses only 3. Rows
    // 1 and 2 stay in front, so place 2 now holds id 5.
    m_vm->removeResults({3, 4});
    QCOMPARE(m_vm->results().size(), 198);
    QCOMPARE(m_vm->results()[2].id(), 5);
    QCOMPARE(m_vm->resultCount(), 198);
    QCOMPARE(m_vm->selectedIDs(), (QSet<qint64>{7, 9}));
    QCOMPARE(m_vm->totalCount(), 450);
    QVERIFY(m_vm->hasMore());
    QCOMPARE(resultsChanged.count(), 1);
    QCOMPARE(selectionChanged.count(), 1);

    // The next page still starts after the rows that were fetched.
    m_vm->loadMore();
    // Counted from the 200 rows fetched, not the 198 left. An offset of 198 would bring the rows
    // 199 and 200 a second time.
    QCOMPARE(m_engine->last().offset, 200);
}

void tst_SearchViewModel::recentSearchesRules_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QStringList>("expected");
    const QStringList eight = numbered("t", 8);
    const QStringList twelve = numbered("s", 12);

    QTest::newRow("known text moves to the front")
        << QStringList{"a", "b", "c"} << "b" << QStringList{"b", "a", "c"};
    // Eight entries are kept, newest first: t9 goes in front, t1 to t7 follow, and t8 at the end
    // drops out.
    QTest::newRow("ninth text drops the oldest")
        << eight << "t9" << QStringList{"t9"} + eight.mid(0, 7);
    QTest::newRow("letter case makes another entry")
        << QStringList{"Foo"} << "foo" << QStringList{"foo", "Foo"};
    // The stored text has é as one character, the recorded one as e with a combining accent. They
    // count as equal, and the newly typed form takes the place of the old.
    QTest::newRow("canonically equivalent text is the same entry")
        << QStringList{"x", QString::fromUtf8("caf\xc3\xa9")} << QString::fromUtf8("cafe\xcc\x81")
        << QStringList{QString::fromUtf8("cafe\xcc\x81"), "x"};
    // A stored list may be longer than eight until something is recorded: then "new" and s1 to s7
    // remain.
    QTest::newRow("long stored list is cut at the next record")
        << twelve << "new" << QStringList{"new"} + twelve.mid(0, 7);
}

void tst_SearchViewModel::recentSearchesRules()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, recorded);
    QFETCH(QStringList, expected);
    // Must come before makeViewModel(), or the view model would start without this list.
    m_defaults->setStringList("RecentSearches", stored);
    makeViewModel();
    QCOMPARE(m_vm->recentSearches(), stored);

    completeSearch(recorded, makeRows(1, 1), 1);
    QCOMPARE(m_vm->recentSearches(), expected);
    QCOMPARE(m_defaults->stringList("RecentSearches"), expected);
    // Read once more through a second settings object on the same file, so the check does not rest
    // on m_defaults alone.
    QCOMPARE(UserDefaults(m_defaults->fileName()).stringList("RecentSearches"), expected);
}

void tst_SearchViewModel::storedRecentSearchesAreRead_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("expected");
    const QStringList twelve = numbered("s", 12);
    QTest::newRow("twelve texts shown whole") << QVariant(twelve) << twelve;
    // One element that is not text discards the whole list; "a" and "b" are not rescued from it.
    QTest::newRow("non-text element")
        << QVariant(QVariantList{QString("a"), qint64{5}, QString("b")}) << QStringList{};
    // The settings file writes a list of one text as that text.
    QTest::newRow("one text") << QVariant(QString("a")) << QStringList{"a"};
}

void tst_SearchViewModel::storedRecentSearchesAreRead()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, expected);
    m_defaults->setValue("RecentSearches", stored);
    makeViewModel();
    QCOMPARE(m_vm->recentSearches(), expected);
}

void tst_SearchViewModel::destroyedWithAnswerPending()
{
    m_vm->setQueryText("report");
    QVERIFY(m_timer->fire());
    // This copy outlives the view model, and its late answer must find nobody: no crash, and no
    // count call after it.
    const auto call = m_engine->last();
    m_vm.reset();
    call.reply(makeRows(1, 3));
    flush();
    QCOMPARE(m_engine->calls.size(), 1);
}

void tst_SearchViewModel::systemTimerRunsOut()
{
    // The real timer is used here, so the test waits in the event loop for it instead of calling
    // fire().
    auto timer = DebounceTimer::createSystemTimer();
    int fired = 0;
    timer->setCallback([&fired] { ++fired; });
    timer->start(std::chrono::milliseconds(1));
    // Cannot have run out yet, however short the interval, because no events are processed between
    // start() and this check.
    QVERIFY(timer->isActive());
    QTRY_COMPARE(fired, 1);
    // It fires once per start and is then idle, without a call to stop().
    QVERIFY(!timer->isActive());
    timer->start(std::chrono::milliseconds(1));
    timer->stop();
    QVERIFY(!timer->isActive());
}

// Gives the tests a QCoreApplication without a GUI, which is enough for the event loop that
// flush() and the QTRY macros need.
QTEST_GUILESS_MAIN(tst_SearchViewModel)
#include "tst_SearchViewModel.moc"
