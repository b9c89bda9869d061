/*
 * Drives the paging functions with a fake engine that records its calls and lets the test answer
 * or fail them by hand, so the order of requests can be checked. The first page of a text query
 * asks for rows and, once they have arrived, for the count; the next page is given the total and
 * asks for rows only. A regular expression brings its rows in a single call, and an empty query
 * makes no call. Continuations run from the event loop, so the tests have to let it turn between a
 * reply and its effect.
 */
#include "Core/Search/SearchPaging.h"
#include "Core/Support/FutureContinuation.h"
#include "support/FakeSearchEngine.h"

#include <limits>
#include <optional>
#include <QTest>

using namespace zs;
using test::FakeSearchEngine;
using test::makeRows;

namespace {

// Waits, on the event loop, for the outcome of a page.
FutureOutcome<SearchPage> outcomeOf(const QFuture<SearchPage>& future, QObject* context)
{
    std::optional<FutureOutcome<SearchPage>> outcome;
    whenFinished(future, context, [&](FutureOutcome<SearchPage> out) { outcome = std::move(out); });
    // Waiting processes events, which the continuation needs in order to run. After 5 seconds a
    // default outcome is returned, so a page that never ends does not hang the test.
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 5000))
        return {};
    return *outcome;
}

// Two rounds, so that an event posted while the first one is handled also gets its turn before a
// test claims that nothing more happened.
void settleEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

class tst_SearchPaging : public QObject {
    Q_OBJECT

private slots:
    void fromTextKeepsTheTypedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("empty");
        QTest::newRow("word") << "report" << int(SearchMode::Kind::fts) << false;
        QTest::newRow("blanks") << "  \t " << int(SearchMode::Kind::empty) << true;
        QTest::newRow("nothing") << "" << int(SearchMode::Kind::empty) << true;
        // Blanks around the pattern do not keep it from being taken as a glob, though they stay in
        // the query's text.
        QTest::newRow("glob") << " *.txt " << int(SearchMode::Kind::glob) << false;
        QTest::newRow("regex") << "r:^a" << int(SearchMode::Kind::regex) << false;
    }

    void fromTextKeepsTheTypedText()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(bool, empty);
        SearchFilter filter;
        filter.category = FileTypeCategory::image;
        const SearchQuery query = SearchQuery::fromText(text, filter, SortField::size, false);
        QCOMPARE(query.text, text); // as typed, blanks and all
        QCOMPARE(int(query.mode.kind), kind);
        QCOMPARE(query.isEmpty(), empty);
        QCOMPARE(query.filter, filter);
        QCOMPARE(query.sortBy, SortField::size);
        QCOMPARE(query.sortAscending, false);
    }

    // A page and then the count; more while the rows stay below it.
    void textQueryPagesThenCounts_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("hasMore");
        // The page brings 200 rows: 200 < 450 leaves more to fetch, while 200 < 200 does not.
        QTest::newRow("more to come") << qint64{450} << true;
        QTest::newRow("all in one page") << qint64{200} << false;
    }

    void textQueryPagesThenCounts()
    {
        QFETCH(qint64, total);
        QFETCH(bool, hasMore);
        FakeSearchEngine engine;
        const SearchQuery query = SearchQuery::fromText(QStringLiteral("report"));
        const QFuture<SearchPage> page = searchFirstPage(engine, query, this);
        // The request for rows has gone out by the time searchFirstPage() returns, without a turn
        // of the event loop.
        QCOMPARE(engine.calls.size(), 1);
        QCOMPARE(engine.last().limit, kSearchPageSize);
        QCOMPARE(engine.last().offset, qint64{0});
        engine.last().reply(makeRows(1, 200));
        QTRY_COMPARE(engine.calls.size(), 2); // the count comes after the rows
        QVERIFY(engine.last().isCount);
        // last() now means the count call. Before the wait above it would still have been the
        // request for rows, which has already been answered.
        engine.last().reply(total);
        const FutureOutcome<SearchPage> out = outcomeOf(page, this);
        QVERIFY(out.value);
        QCOMPARE(out.value->rows.size(), 200);
        QCOMPARE(out.value->total, total);
        QCOMPARE(out.value->hasMore, hasMore);
    }

    void regexBringsEverythingAtOnce()
    {
        FakeSearchEngine engine;
        const QFuture<SearchPage> page =
            searchFirstPage(engine, SearchQuery::fromText(QStringLiteral("r:row")), this);
        // With no bound on the rows, the total can be taken from their number, 700 here, and there
        // is nothing left for a next page.
        QCOMPARE(engine.last().limit, std::numeric_limits<qint64>::max());
        QCOMPARE(engine.last().offset, qint64{0});
        engine.last().reply(makeRows(1, 700));
        const FutureOutcome<SearchPage> out = outcomeOf(page, this);
        QVERIFY(out.value);
        QCOMPARE(out.value->total, qint64{700});
        QVERIFY(!out.value->hasMore);
        QCOMPARE(engine.calls.size(), 1); // no count
    }

    void emptyQueryAsksNothing()
    {
        FakeSearchEngine engine;
        SearchFilter filter;
        filter.category = FileTypeCategory::document; // active, yet blanks match nothing
        const SearchQuery query = SearchQuery::fromText(QStringLiteral("   "), filter);
        const FutureOutcome<SearchPage> first =
            outcomeOf(searchFirstPage(engine, query, this), this);
        QVERIFY(first.value);
        QVERIFY(first.value->rows.isEmpty());
        QCOMPARE(first.value->total, qint64{0});
        QVERIFY(!first.value->hasMore);
        // Offset 200, 200 rows held and a total of 450 would call for another page, but the blank
        // query is settled before those numbers matter.
        const FutureOutcome<SearchPage> next =
            outcomeOf(searchNextPage(engine, query, 200, 200, 450, this), this);
        QVERIFY(next.value);
        QVERIFY(next.value->rows.isEmpty());
        QVERIFY(!next.value->hasMore);
        QVERIFY(engine.calls.isEmpty());
    }

    // A search nobody wants after its rows asks no count and ends cancelled.
    void unwantedSearchSkipsTheCount()
    {
        FakeSearchEngine engine;
        bool wanted = true;
        const QFuture<SearchPage> page = searchFirstPage(
            engine, SearchQuery::fromText(QStringLiteral("report")), this, [&] { return wanted; });
        // The flag changes after the rows were requested and before they arrive, so the search is
        // stopped at the step from rows to count.
        wanted = false;
        engine.last().reply(makeRows(1, 10));
        const FutureOutcome<SearchPage> out = outcomeOf(page, this);
        QVERIFY(out.isCancelled());
        // Gives a count that might still be queued the chance to go out before the calls are
        // counted.
        settleEvents();
        QCOMPARE(engine.calls.size(), 1);
    }

    void errorsOfEitherStepArePassedOn_data()
    {
        QTest::addColumn<bool>("countFails");
        QTest::newRow("rows") << false;
        QTest::newRow("count") << true;
    }

    void errorsOfEitherStepArePassedOn()
    {
        QFETCH(bool, countFails);
        FakeSearchEngine engine;
        const QFuture<SearchPage> page =
            searchFirstPage(engine, SearchQuery::fromText(QStringLiteral("report")), this);
        // To fail the count, the rows have to be answered first. The wait makes sure that last()
        // is the count call when fail() is used below.
        if (countFails) {
            engine.last().reply(makeRows(1, 10));
            QTRY_COMPARE(engine.calls.size(), 2);
        }
        engine.last().fail(QStringLiteral("disk gone"));
        const FutureOutcome<SearchPage> out = outcomeOf(page, this);
        QVERIFY(out.error);
        // When the count fails, the ten rows already received are not handed out as a page without
        // a total.
        QVERIFY(!out.value);
    }

    // The next page: at the offset, more while the held rows stay below the total, and
    // never after an empty page.
    void nextPageAtTheOffset_data()
    {
        QTest::addColumn<qint64>("loaded");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<bool>("hasMore");
        // Rows held before plus rows received are compared with the total of 450: 200 + 200 = 400
        // leaves more.
        QTest::newRow("middle") << qint64{200} << qint64{200} << true;
        // 400 + 50 = 450 reaches the total, so this page is the last.
        QTest::newRow("last") << qint64{400} << qint64{50} << false;
        // The offset stays 400 although only 390 rows are held; 390 + 50 = 440 is still below 450.
        QTest::newRow("rows removed before") << qint64{390} << qint64{50} << true;
        // 200 + 0 is below 450 as well, but an empty page ends the paging; otherwise the same
        // request could be repeated without end.
        QTest::newRow("index shrank") << qint64{200} << qint64{0} << false;
    }

    void nextPageAtTheOffset()
    {
        QFETCH(qint64, loaded);
        QFETCH(qint64, rows);
        QFETCH(bool, hasMore);
        FakeSearchEngine engine;
        const SearchQuery query = SearchQuery::fromText(QStringLiteral("report"));
        // The total is passed in, not counted again, and comes back unchanged in the page.
        const QFuture<SearchPage> page = searchNextPage(engine, query, 400, loaded, 450, this);
        QCOMPARE(engine.last().offset, qint64{400});
        QCOMPARE(engine.last().limit, kSearchPageSize);
        engine.last().reply(makeRows(401, rows));
        const FutureOutcome<SearchPage> out = outcomeOf(page, this);
        QVERIFY(out.value);
        QCOMPARE(out.value->rows.size(), rows);
        QCOMPARE(out.value->total, qint64{450});
        QCOMPARE(out.value->hasMore, hasMore);
    }
};

QTEST_GUILESS_MAIN(tst_SearchPaging)
#include "tst_SearchPaging.moc"
