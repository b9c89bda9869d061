/*
 * Runs searches through a SearchEngine on a real database in a temporary folder and checks the
 * results, the paging and the errors that come back. init stores seven names before every test,
 * and tests add rows of their own, so the expected lists often mix both. A search returns a
 * future: await gives its results, while searchErrorOf and test::errorOf give the error it ended
 * with. Several tests start a second search while the first still runs, because a newer search on
 * the same engine supersedes the older one.
 */
#include "Core/Database/DatabaseManager.h"
#include "Core/Search/SearchEngine.h"
#include "Core/Search/SearchError.h"
#include "Core/Support/ErrorDescription.h"
#include "support/DatabaseTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zs;
using test::await;
using test::makeQuery;

namespace {

// Keeps the order of the results, so comparing with a list of names also checks the order.
QByteArrayList namesOf(const QList<SearchResult>& results)
{
    QByteArrayList names;
    for (const SearchResult& r : results)
        names << r.record.name;
    return names;
}

// Names on which (\w+\s?)+$ backtracks before it fails: with runs of 26 letters past
// the engine's match limit, with runs of 18 for tens of milliseconds each within it.
constexpr int kPastTheMatchLimit = 26;
constexpr int kWithinTheMatchLimit = 18;
// A name is r, its number, the run of letters and a final exclamation mark, such as r0aaa! for a
// run of 3. Neither \w nor \s matches that mark, so the expression cannot reach the end of the
// name and tries the many ways of splitting the run first.
QList<FileRecord> runawayNames(int count, int run)
{
    QList<FileRecord> records;
    for (int i = 0; i < count; ++i)
        records << test::record("/t/r" + QByteArray::number(i) + QByteArray(run, 'a') + '!');
    return records;
}

// Waits for the search and gives the kind of SearchError it ended with, or nothing if it
// succeeded. Other exceptions, such as a DatabaseError, are not caught here. A copy of a QFuture
// shares its state with the original, so the caller can still wait on its own.
std::optional<SearchError::Kind> searchErrorOf(QFuture<QList<SearchResult>> future)
{
    try {
        future.waitForFinished();
    } catch (const SearchError& error) {
        return error.kind();
    }
    return std::nullopt;
}

QList<FileRecord> named(const QByteArrayList& names)
{
    QList<FileRecord> records;
    for (const QByteArray& name : names)
        records << test::record("/t/" + name);
    return records;
}

} // namespace

class tst_SearchEngine : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void regexMatchesNamesIgnoringCaseInTableOrder_data();
    void regexMatchesNamesIgnoringCaseInTableOrder();
    void regexSeesEveryRowAndStopsAtTheCap();
    void textQueriesArePagedByTheStore();
    void emptyQueryRunsNothing();
    void storeErrorsReachTheCaller();
    void runawayExpressionEndsWithAMessage();
    void newerSearchStopsARunningExpression();
    void regexClassesAndEngineErrors_data();
    void regexClassesAndEngineErrors();
    void newerSearchStopsARunningScan_data();
    void newerSearchStopsARunningScan();
    void manyShortTermsWork();

private:
    // Members are destroyed in reverse order of declaration, so the engine goes before the
    // database it searches, and the database before the folder that holds its file.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<DatabaseManager> m_db;
    std::unique_ptr<SearchEngine> m_engine;
};

void tst_SearchEngine::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_db = std::make_shared<DatabaseManager>(m_dir->filePath(QStringLiteral("index.sqlite")));
    m_engine = std::make_unique<SearchEngine>(m_db);
    // The order of these names is the table order that the expression tests expect. One of them
    // holds the byte \xe9, which is not valid UTF-8 there, so such names are part of every test
    // that keeps the initial rows.
    await(m_db->batchInsert(named(
        {"banana.txt", "apple.jpg", "Avocado", "cat", "\xc3\x84pfel", "caf\xe9_a.txt", "notes"})));
}

void tst_SearchEngine::cleanup()
{
    // Users go before what they use. Removing the folder first would take the file from under an
    // open database.
    m_engine.reset();
    m_db.reset();
    m_dir.reset();
}

void tst_SearchEngine::regexMatchesNamesIgnoringCaseInTableOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::newRow("anchored, case ignored")
        << QStringLiteral("r:^a") << QByteArrayList{"apple.jpg", "Avocado"};
    // banana.txt stands before apple.jpg: results come in the order of insertion and are not
    // sorted by name.
    QTest::newRow("not anchored: found inside")
        << QStringLiteral("re:a")
        << QByteArrayList{"banana.txt", "apple.jpg", "Avocado", "cat", "caf\xe9_a.txt"};
    QTest::newRow("case ignored beyond ASCII")
        << QStringLiteral("r:^äp") << QByteArrayList{"\xc3\x84pfel"};
    QTest::newRow("name that is not UTF-8 comes back as stored")
        << QStringLiteral("r:^caf._a") << QByteArrayList{"caf\xe9_a.txt"};
    // The stored paths do begin with /t/, so a match on paths would return every row.
    QTest::newRow("paths are not searched") << QStringLiteral("r:^/t/") << QByteArrayList{};
    QTest::newRow("alternation and groups")
        << QStringLiteral("r:^(cat|notes)$") << QByteArrayList{"cat", "notes"};
    // A pattern that does not compile ends in an empty list, whereas one that is too costly ends
    // in an error.
    QTest::newRow("invalid pattern: nothing") << QStringLiteral("r:[") << QByteArrayList{};
}

void tst_SearchEngine::regexMatchesNamesIgnoringCaseInTableOrder()
{
    QFETCH(QString, text);
    QFETCH(QByteArrayList, expected);
    // Filter and sort play no part in a regular-expression search, nor do limit and offset.
    SearchFilter filter;
    // Applied, these arguments would ruin the expected lists: the image filter has no place for
    // notes, and a limit of 1 after an offset of 5 leaves one row at most.
    filter.category = FileTypeCategory::image;
    const QList<SearchResult> results =
        await(m_engine->search(makeQuery(text, filter, SortField::name, false), 1, 5));
    QCOMPARE(namesOf(results), expected);
    for (const SearchResult& r : results) {
        QVERIFY(r.id() > 0);
        QCOMPARE(r.record.path, "/t/" + r.record.name);
    }
}

void tst_SearchEngine::regexSeesEveryRowAndStopsAtTheCap()
{
    // The names from init would come first in the table, and hit_0 is expected to be the first
    // row.
    await(m_db->clearAll());
    // 50005 rows that match and, after them, rows that only a full scan reaches.
    for (int batch = 0; batch < 6; ++batch) {
        QList<FileRecord> records;
        for (int i = 0; i < 10000; ++i) {
            // Numbers run on from batch to batch, 0 to 59999. Those below 50005 are hits, five
            // more than the 50000 that a search returns.
            const int n = batch * 10000 + i;
            records << test::record("/big/" + QByteArray(n < 50005 ? "hit_" : "other_") +
                                    QByteArray::number(n));
        }
        await(m_db->batchInsert(records));
    }
    await(m_db->batchInsert({test::record("/big/late_one"), test::record("/big/late_two")}));

    // 60000 rows stand before these two, so finding them shows that the cap counts matches and not
    // rows looked at.
    const QList<SearchResult> late =
        await(m_engine->search(makeQuery(QStringLiteral("r:^late_")), 200, 0));
    QCOMPARE(namesOf(late), (QByteArrayList{"late_one", "late_two"}));

    // The limit of 200 has no effect on an expression; the cap of 50000 does. The first and last
    // names show that the earliest matches in table order are kept and hit_50000 to hit_50004 are
    // cut.
    const QList<SearchResult> capped =
        await(m_engine->search(makeQuery(QStringLiteral("r:^HIT_")), 200, 0));
    QCOMPARE(capped.size(), 50000);
    QCOMPARE(capped.first().record.name, QByteArray("hit_0"));
    QCOMPARE(capped.last().record.name, QByteArray("hit_49999"));
}

void tst_SearchEngine::textQueriesArePagedByTheStore()
{
    QList<FileRecord> records;
    // Numbers start at 1000 so that they all have four digits and sorting by name is sorting by
    // number.
    for (int i = 0; i < 450; ++i)
        records << test::record("/docs/report_" + QByteArray::number(1000 + i) + ".pdf");
    await(m_db->batchInsert(records));
    const SearchQuery query = makeQuery(QStringLiteral("report"), {}, SortField::name);
    QCOMPARE(await(m_engine->searchCount(query)), qint64{450});
    // Of 450 matches an offset of 400 leaves 50, fewer than the limit of 200, and the first of
    // them is 1000 + 400.
    const QList<SearchResult> last = await(m_engine->search(query, 200, 400));
    QCOMPARE(last.size(), 50);
    QCOMPARE(last.first().record.name, QByteArray("report_1400.pdf"));
    const QList<SearchResult> glob =
        await(m_engine->search(makeQuery(QStringLiteral("*.JPG")), 200, 0));
    QCOMPARE(namesOf(glob), QByteArrayList{"apple.jpg"});
}

void tst_SearchEngine::emptyQueryRunsNothing()
{
    const SearchQuery query = makeQuery(QStringLiteral("   "));
    QCOMPARE(query.mode.kind, SearchMode::Kind::empty);
    // Spaces alone must not mean no condition at all: that would return the seven names in the
    // table.
    QCOMPARE(await(m_engine->search(query, 200, 0)), QList<SearchResult>{});
    QCOMPARE(await(m_engine->searchCount(query)), qint64{0});
}

void tst_SearchEngine::storeErrorsReachTheCaller()
{
    // SQLite by default allows 50000 bytes in a LIKE or GLOB pattern, and this text is 60001
    // characters long. The store's error has to come through the future with its own type and
    // kind, not as a SearchError or an empty list.
    const SearchQuery tooLong = makeQuery(u'*' + QString(60000, u'x'));
    const std::optional<DatabaseError> error = test::errorOf(m_engine->search(tooLong, 200, 0));
    QVERIFY(error);
    QCOMPARE(error->kind(), DatabaseError::Kind::stepFailed);
    QVERIFY(test::errorOf(m_engine->searchCount(tooLong)));
}

// A runaway expression ends within its bound with a message, not with the matches it
// found so far passed off as all of them.
void tst_SearchEngine::runawayExpressionEndsWithAMessage()
{
    await(m_db->batchInsert(runawayNames(2000, kWithinTheMatchLimit)));
    // This name matches the expression but stands behind the runaway ones. Names from init such as
    // cat match too and stand before them, so a partial list would not be empty.
    await(m_db->batchInsert(named({"aaaa"})));
    // At ten milliseconds a name, 2000 names take 20 seconds, a hundred times the limit set here.
    // The engine is a separate one on the same database because the limit is given at
    // construction.
    SearchEngine engine(m_db, std::chrono::milliseconds(200));
    QFuture<QList<SearchResult>> search = engine.search(makeQuery("r:(\\w+\\s?)+$"), 200, 0);
    QCOMPARE(searchErrorOf(search), SearchError::Kind::regexTimedOut);
    // Waiting again on the finished future throws the same error again, this time to check its
    // text. That it does throw is settled by the comparison above.
    try {
        search.waitForFinished();
    } catch (const SearchError& error) {
        QCOMPARE(localizedDescription(error),
                 QStringLiteral("正则表达式过于复杂，未能在限定时间内完成匹配，请简化后重试"));
    }
    // The engine answers the next search.
    QCOMPARE(namesOf(await(engine.search(makeQuery("cat"), 200, 0))), QByteArrayList{"cat"});
}

// A plain search typed after a runaway expression is answered at once: the scan stops
// at the next name.
void tst_SearchEngine::newerSearchStopsARunningExpression()
{
    await(m_db->batchInsert(runawayNames(2000, kWithinTheMatchLimit)));
    QFuture<QList<SearchResult>> runaway = m_engine->search(makeQuery("r:(\\w+\\s?)+$"), 200, 0);
    QFuture<QList<SearchResult>> plain = m_engine->search(makeQuery("banana"), 200, 0);
    // Tens of milliseconds for each of 2000 names add up to far more than five seconds, so an
    // answer that had to wait for the whole scan would come too late.
    QTRY_VERIFY_WITH_TIMEOUT(plain.isFinished(), 5000);
    QCOMPARE(namesOf(plain.result()), QByteArrayList{"banana.txt"});
    // The kind tells what ended the scan: superseded means the newer search did, not the time
    // limit.
    QCOMPARE(searchErrorOf(runaway), SearchError::Kind::superseded);
}

void tst_SearchEngine::regexClassesAndEngineErrors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::addColumn<bool>("tooComplex");
    // \w+ has to match the two characters before 报告. 年度 报告 stays out because a space stands
    // directly before that word.
    QTest::newRow("word characters of Chinese")
        << QStringLiteral("r:\\w+报告") << QByteArrayList{"季度报告.pdf"} << false;
    // In 季度报告.pdf the character before 报告 is a word character as well, so there is no boundary and
    // the name stays out.
    QTest::newRow("word boundaries around Chinese")
        << QStringLiteral("r:\\b报告\\b") << QByteArrayList{"年度 报告"} << false;
    QTest::newRow("digits of other scripts")
        << QStringLiteral("r:^\\d+$") << QByteArrayList{"2024", "\xd9\xa1\xd9\xa2\xd9\xa3"}
        << false;
    // The literal is split in two because a hex escape takes in all hex digits that follow, and
    // the letter b is one.
    QTest::newRow("ideographic space") << QStringLiteral("r:^a\\sb$")
                                       << QByteArrayList{"a\xe3\x80\x80"
                                                         "b"}
                                       << false;
    // Names from init come first, in table order. banana.txt fails because of its dot and 年度 报告
    // because of its space.
    QTest::newRow("word characters of accented Latin")
        << QStringLiteral("r:^\\w+$")
        << QByteArrayList{"Avocado", "cat",  "\xc3\x84pfel",
                          "notes",   "2024", "\xd9\xa1\xd9\xa2\xd9\xa3"}
        << false;
    // The engine gives up on these names long before the time limit: whether they match
    // is unknown, so there is no list to give.
    QTest::newRow("engine's match limit")
        << QStringLiteral("r:(\\w+\\s?)+$") << QByteArrayList{} << true;
}

void tst_SearchEngine::regexClassesAndEngineErrors()
{
    QFETCH(QString, text);
    QFETCH(QByteArrayList, expected);
    QFETCH(bool, tooComplex);
    await(m_db->batchInsert(named({"季度报告.pdf", "年度 报告", "2024", "\xd9\xa1\xd9\xa2\xd9\xa3",
                                   "a\xe3\x80\x80"
                                   "b"})));
    if (tooComplex)
        await(m_db->batchInsert(runawayNames(50, kPastTheMatchLimit)));
    // A time limit no test machine reaches: only the engine's own limit can end it.
    SearchEngine engine(m_db, std::chrono::hours(1));
    QFuture<QList<SearchResult>> search = engine.search(makeQuery(text), 200, 0);
    if (tooComplex) {
        // The engine's own limit is reported with the same kind as a time-out, although the hour
        // has not passed.
        QCOMPARE(searchErrorOf(search), SearchError::Kind::regexTimedOut);
        return;
    }
    QCOMPARE(namesOf(search.result()), expected);
}

// A text or wildcard search over every name stops once a newer one is asked for, as an
// expression's scan does; the newer one is answered.
void tst_SearchEngine::newerSearchStopsARunningScan_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sortedAndFiltered");
    QString repeated;
    for (int i = 0; i < 10000; ++i)
        repeated += QStringLiteral("a ");
    // Ten thousand terms, all the same letter: 19999 characters once the last space is trimmed.
    QTest::newRow("a term repeated ten thousand times") << repeated.trimmed() << false;
    QTest::newRow("short term") << QStringLiteral("an") << false;
    QTest::newRow("wildcards") << QStringLiteral("*a*") << false;
    // Too many matches to order here: the statement runs, and stops.
    QTest::newRow("sorted and filtered") << QStringLiteral("aa") << true;
}

void tst_SearchEngine::newerSearchStopsARunningScan()
{
    QFETCH(QString, text);
    QFETCH(bool, sortedAndFiltered);
    QList<FileRecord> records;
    for (int i = 0; i < 30000; ++i)
        records << test::record("/t/s/" + QByteArray(40 + i % 50, 'a') + QByteArray::number(i));
    await(m_db->batchInsert(records));
    SearchFilter filter;
    if (sortedAndFiltered)
        filter.category = FileTypeCategory::document;
    const SearchQuery query =
        makeQuery(text, filter, sortedAndFiltered ? SortField::size : SortField::relevance);
    // Nothing is awaited between the two calls, so the first search is still open when the second
    // one supersedes it. Its future has to end in an error: an empty list would look like an
    // answer.
    QFuture<QList<SearchResult>> running = m_engine->search(query, 200, 0);
    QFuture<QList<SearchResult>> newer = m_engine->search(makeQuery("banana"), 200, 0);
    QCOMPARE(namesOf(await(newer)), QByteArrayList{"banana.txt"});
    QCOMPARE(searchErrorOf(running), SearchError::Kind::superseded);
}

// One long term and a thousand short ones: a flat chain of conditions would be too deep
// for SQLite to compile.
void tst_SearchEngine::manyShortTermsWork()
{
    // banana is the one long term. The loop adds an, a, n, an, n, a for i from 0 to 5 and repeats
    // that; all of these occur in banana.txt, so the file still matches 1201 terms.
    QStringList terms{QStringLiteral("banana")};
    for (int i = 0; i < 1200; ++i)
        terms << (i % 3 == 0 ? QStringLiteral("an")
                  : i % 2    ? QStringLiteral("a")
                             : QStringLiteral("n"));
    const QString text = terms.join(u' ');
    QCOMPARE(namesOf(await(m_engine->search(makeQuery(text), 200, 0))),
             QByteArrayList{"banana.txt"});
    QCOMPARE(await(m_engine->searchCount(makeQuery(text))), qint64(1));
    // No name holds zz. The count falls from 1 to 0, so the last term of the long list is still
    // required and not cut off.
    QCOMPARE(await(m_engine->searchCount(makeQuery(text + " zz"))), qint64(0));
}

QTEST_GUILESS_MAIN(tst_SearchEngine)
#include "tst_SearchEngine.moc"
