// The index store answers some searches without their SQL statements (from its name
// table, or from the full-text table alone). Whatever way it takes, the rows (every
// column), their order, the totals and the errors must be those of the statements that
// SearchSql builds, run directly on the same file.
#include "Core/Database/DatabaseError.h"
#include "Core/Database/DatabaseManager.h"
#include "Core/Search/SearchEngine.h"
#include "support/DatabaseTestSupport.h"
#include "support/HostileNames.h"
#include "support/ReferenceSearch.h"

#include <optional>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace zs;
using test::await;

// Fills one SQLite file through a writing DatabaseManager, then puts the same queries to a second
// DatabaseManager, to a SearchEngine built on that one, and to a ReferenceSearch on the same file,
// and compares errors, rows and totals. Table-driven tests cover the forms of query, the regular
// expressions and the query plans that the faster ways rely on. Qt Test runs the slots in the
// order they are declared and all of them share the one file, so the two tests that change its
// contents stand last. After a search or a count, lastSearchWay() tells how the searching
// connection answered it, and it has to be read before that connection is asked anything else.
Q_DECLARE_METATYPE(zs::SearchWay)

namespace {

// The page size of the comparisons. Among the offsets tested, 200 starts exactly where the first
// page ends and 1 overlaps it by 199 rows, so a row lost or repeated at a page's edge shows.
constexpr qint64 kPage = 200;
// Large enough that a scan of the names is split over several threads, and that a
// regular expression matching every name meets the engine's cap of 50000.
constexpr int kMixedRows = 52000;

// Name and path are written in hex because the fixtures hold bytes that are not UTF-8, which would
// be lost in a QString. It also keeps a '%' in a name from being taken for a place marker by the
// later arg() calls: "a%4" becomes 612534.
QString describe(const FileRecord& r)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(r.id)
        .arg(QString::fromLatin1(r.name.toHex()), QString::fromLatin1(r.path.toHex()))
        .arg(r.size)
        .arg(r.mtime)
        .arg(static_cast<int>(r.kind))
        .arg(r.inode);
}

// Empty when equal, otherwise where they part.
QString difference(const QList<FileRecord>& actual, const QList<FileRecord>& expected)
{
    // The shared rows are compared before the sizes, so a row missing in the middle is reported at
    // its place. With ids 1, 3 against 1, 2, 3 the message names row 1 and not just "2 rows,
    // expected 3".
    const qsizetype common = std::min(actual.size(), expected.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (!(actual.at(i) == expected.at(i)))
            return QStringLiteral("row %1: %2, expected %3")
                .arg(i)
                .arg(describe(actual.at(i)), describe(expected.at(i)));
    }
    if (actual.size() != expected.size())
        return QStringLiteral("%1 rows, expected %2").arg(actual.size()).arg(expected.size());
    return {};
}

// The store's page, or the SQLite code of the error it ended with.
test::ReferenceRows storePage(DatabaseManager& db, const SearchQuery& query, qint64 limit,
                              qint64 offset)
{
    // When the search throws, the assignment does not happen: the rows stay empty and the code
    // alone is set. Exceptions other than DatabaseError pass through and end the test.
    test::ReferenceRows result;
    try {
        result.rows = await(db.search(query, limit, offset));
    } catch (const DatabaseError& error) {
        result.error = error.code();
    }
    return result;
}

// The counterpart of storePage for totals: an error becomes a value, so a count that has to fail
// can be compared like one that succeeds.
test::ReferenceCount storeCount(DatabaseManager& db, const SearchQuery& query)
{
    test::ReferenceCount result;
    try {
        result.count = await(db.searchCount(query));
    } catch (const DatabaseError& error) {
        result.error = error.code();
    }
    return result;
}

// Reduces the engine's results to their records, so that they go through the same difference() as
// the store's pages.
QList<FileRecord> recordsOf(const QList<SearchResult>& results)
{
    QList<FileRecord> records;
    for (const SearchResult& result : results)
        records.append(result.record);
    return records;
}

// Rare names with many equal sizes and dates, some of them this week's, so that the
// order among ties shows in sorted and filtered searches.
QList<FileRecord> tiedRecords()
{
    static const QByteArrayList names = {"qz notes.pdf", "季度报告.pdf", "Qz.MD", "报告 qz.docx",
                                         "plan qz",      "年度报告",     "qz"};
    // Ages run from 0 to 10 days in steps of two, counted from the moment the fixture is built, so
    // that a filter by date has rows on both sides of its bound whenever the test runs.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QList<FileRecord> records;
    for (int i = 0; i < 900; ++i) {
        // The remainders by 7, 5, 4 and 6 mix names, kinds, sizes and dates independently. Record
        // 37 is the file /t/7/37/Qz.MD of 1024 bytes, two days old. Each of the four sizes falls
        // to 225 records, more than one page, so ties reach across a page's edge. The number i in
        // the path keeps the paths distinct while the names repeat; equal paths would replace one
        // another on insert.
        const QByteArray& name = names.at(i % names.size());
        const FileKind kind = i % 5 == 0 ? FileKind::directory : FileKind::file;
        records << test::record("/t/" + QByteArray::number(i % 30) + '/' + QByteArray::number(i) +
                                    '/' + name,
                                (i % 4) * 1024, now - (i % 6) * 2 * 86400, kind, 900000 + i);
    }
    return records;
}

// Names whose bytes before the first dot are not UTF-8 (SQLite counts their characters
// one way to the dot and another way past it), and names that are an extension.
QList<FileRecord> oddExtensionRecords()
{
    // A hex escape in a C++ literal swallows every hex digit after it, so each one here is
    // followed by a dot, a backslash, a 'p' or the end of the name. A name with one of 0-9 or a-f
    // right after the byte has to be split into two literals. "zq\xe4\xb8\x80.pdf" is valid UTF-8
    // and stands beside the broken names for contrast.
    static const QByteArrayList names = {
        "zq\x80.pdf",         "\x80\x80.pdf", "zq\xc3.PDF",      "PDF",
        "zq\xe4\xb8\x80.pdf", "zq.\x80pdf",   "\xc3\xa9\x80.pdf"};
    QList<FileRecord> records;
    for (int i = 0; i < 70; ++i) {
        const QByteArray& name = names.at(i % names.size());
        // Sizes and dates differ from record to record here, so an order by either has no ties
        // among these rows. The last argument starts at 800000, clear of the range from 900000
        // used by tiedRecords.
        records << test::record("/odd/" + QByteArray::number(i) + '/' + name, i * 10,
                                1700000000 + i, FileKind::file, 800000 + i);
    }
    return records;
}

// Every query of the table below, for the checks that repeat them after writes.
QStringList someTexts()
{
    // A spread over the ways of answering: by the expectations in the table, short terms and globs
    // go to the name table, "report" and "readme" to the full-text table, and "report q" to both.
    return {QStringLiteral("r"),      QStringLiteral("re"),     QStringLiteral("照片"),
            QStringLiteral("report"), QStringLiteral("*.pdf"),  QStringLiteral("report q"),
            QStringLiteral("%"),      QStringLiteral("readme"), QStringLiteral("[a-c]*")};
}

} // namespace

// Holds one database file and the four objects working on it for the whole run. The slots are not
// independent: they see the file as the slots before them left it.
class tst_SearchEquivalence : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pagesAndTotalsEqualTheStatements_data();
    void pagesAndTotalsEqualTheStatements();
    void regularExpressionsEqualAPlainScan_data();
    void regularExpressionsEqualAPlainScan();
    void scannedFormsAreTableScansInIdOrder();
    void nameOrderPlansAreKnown_data();
    void nameOrderPlansAreKnown();
    // From here on the contents change. The tests above need the first filling: the cap on regular
    // expressions shows only with more than 50000 names, and the expected ways were chosen for
    // that mix of rows.
    void answersFollowWritesOfTheOtherConnection();
    void fullTextIndexOutOfStepTakesTheStatements();

private:
    // With ways given, each page and the count must have been answered that way.
    void checkAll(const SearchQuery& query, const QList<qint64>& offsets,
                  std::optional<SearchWay> pageWay = {}, std::optional<SearchWay> countWay = {});
    // Repeats the queries of someTexts() after a write. A failure inside does not leave the
    // calling slot, which is why the callers go through CHECK_TEXTS.
    void checkTexts(const QString& step);

    // Declared first and therefore destroyed last: the directory is removed after the objects
    // below, which hold the file open, are gone.
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<DatabaseManager> m_writer;
    // Shared with the engine, which is built on this very object. The checks can so read from it
    // how a search was answered.
    std::shared_ptr<DatabaseManager> m_searcher;
    std::unique_ptr<SearchEngine> m_engine;
    std::unique_ptr<test::ReferenceSearch> m_reference;
};

void tst_SearchEquivalence::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("index.sqlite"));
    m_writer = std::make_unique<DatabaseManager>(m_path);
    // The hostile names go in first and the generated ones after them, so the small special sets
    // lie at both ends of the insertion order.
    await(m_writer->batchInsert(test::hostileRecords()));
    await(m_writer->batchInsert(test::mixedRecords(kMixedRows, 7)));
    await(m_writer->batchInsert(tiedRecords()));
    await(m_writer->batchInsert(oddExtensionRecords()));
    // The searching side is opened once the writer has created and filled the file. It is a
    // connection of its own, so that later tests can check that it notices what another connection
    // writes.
    m_searcher = std::make_shared<DatabaseManager>(m_path);
    m_engine = std::make_unique<SearchEngine>(m_searcher);
    m_reference = std::make_unique<test::ReferenceSearch>(m_path);
}

void tst_SearchEquivalence::cleanupTestCase()
{
    // Taken down in the reverse of the order in which they were built: the engine goes before the
    // searcher it shares, and the writer last.
    m_reference.reset();
    m_engine.reset();
    m_searcher.reset();
    m_writer.reset();
}

// Compares the store and the engine with the reference, first page by page and then by total. The
// QCOMPARE and QFAIL macros return from this function alone, so a caller with more to do has to
// ask QTest::currentTestFailed().
void tst_SearchEquivalence::checkAll(const SearchQuery& query, const QList<qint64>& offsets,
                                     std::optional<SearchWay> pageWay,
                                     std::optional<SearchWay> countWay)
{
    for (qint64 offset : offsets) {
        const test::ReferenceRows expected = m_reference->search(query, kPage, offset);
        const test::ReferenceRows actual = storePage(*m_searcher, query, kPage, offset);
        // Errors come first: a failed search leaves no rows on either side, and the comparison of
        // rows would then pass without telling that one side failed with another code.
        QCOMPARE(actual.error, expected.error);
        const QString diff = difference(actual.rows, expected.rows);
        if (!diff.isEmpty())
            QFAIL(qPrintable(QStringLiteral("offset %1: ").arg(offset) + diff));
        // Read here, before the engine is asked below: the engine searches through the same
        // connection and would overwrite the way of the page just compared.
        if (pageWay && m_searcher->lastSearchWay() != *pageWay)
            QFAIL(qPrintable(QStringLiteral("offset %1: answered as %2, not %3")
                                 .arg(offset)
                                 .arg(static_cast<int>(m_searcher->lastSearchWay()))
                                 .arg(static_cast<int>(*pageWay))));
        // The engine hands the store's pages on (and asks nothing for an empty query).
        if (expected.error == 0 && !query.isEmpty()) {
            // A query that ends in an error skips this step, since nothing here catches what the
            // engine would throw.
            const QString engineDiff =
                difference(recordsOf(await(m_engine->search(query, kPage, offset))), expected.rows);
            if (!engineDiff.isEmpty())
                QFAIL(qPrintable(QStringLiteral("engine, offset %1: ").arg(offset) + engineDiff));
        }
    }
    // An empty query lists rows, and its pages were compared above, but its total is defined as
    // zero. The return leaves out the reference's count and the way of the count.
    if (query.isEmpty()) {
        QCOMPARE(await(m_searcher->searchCount(query)), qint64{0});
        return;
    }
    const test::ReferenceCount expected = m_reference->count(query);
    const test::ReferenceCount actual = storeCount(*m_searcher, query);
    QCOMPARE(actual.error, expected.error);
    QCOMPARE(actual.count, expected.count);
    // As with the pages, the way is read before the engine's own count goes through the same
    // connection.
    if (countWay)
        QCOMPARE(static_cast<int>(m_searcher->lastSearchWay()), static_cast<int>(*countWay));
    if (expected.error == 0)
        QCOMPARE(await(m_engine->searchCount(query)), expected.count);
}

void tst_SearchEquivalence::pagesAndTotalsEqualTheStatements_data()
{
    // The columns and the values streamed into a row have to agree in order and type. The
    // enumerations of the query travel as int and are cast back in the test; SearchWay travels as
    // itself.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("sort");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("sizePreset");
    QTest::addColumn<int>("datePreset");
    // The way the store must take to its pages and to its count.
    QTest::addColumn<SearchWay>("pageWay");
    QTest::addColumn<SearchWay>("countWay");

    const int relevance = static_cast<int>(SortField::relevance);
    const int all = static_cast<int>(FileTypeCategory::all);
    const int any = static_cast<int>(SizePreset::any);
    const int anyDate = static_cast<int>(DatePreset::any);
    const SearchWay names = SearchWay::nameTable;
    const SearchWay fullText = SearchWay::fullText;
    const SearchWay fullTextAndNames = SearchWay::fullTextAndNames;
    const SearchWay statement = SearchWay::statement;
    const SearchWay candidates = SearchWay::candidates;
    // Unfiltered and in order of relevance, so that the text alone decides the way, which is
    // expected of the page and of the count alike.
    const auto plain = [&](const char* tag, const QString& text, SearchWay way) {
        QTest::newRow(tag) << text << relevance << true << all << any << anyDate << way << way;
    };
    // The rows below pin where the ways part: terms of one or two characters are answered from the
    // name table, terms of three or more from the full-text table, and a text with both kinds from
    // the two together.
    plain("one letter", QStringLiteral("r"), names);
    plain("two letters", QStringLiteral("re"), names);
    plain("two letters upper case", QStringLiteral("RE"), names);
    plain("two short terms", QStringLiteral("a b"), names);
    plain("spaces around", QStringLiteral("  re  "), names);
    plain("percent alone", QStringLiteral("%"), names);
    plain("underscore alone", QStringLiteral("_"), names);
    // A wildcard of LIKE counts as a character of the term: "a_b" has three and is long, while
    // "0%" below has two and stays short.
    plain("underscore inside", QStringLiteral("a_b"), fullText);
    plain("percent inside a long term", QStringLiteral("100%"), fullText);
    plain("percent inside a short term", QStringLiteral("0%"), names);
    plain("double quote", QStringLiteral("\""), names);
    plain("single quotes", QStringLiteral("''"), names);
    // The quotes belong to the term. "hi" alone would be short; with its two quotes it has four
    // characters.
    plain("quote in a long term", QStringLiteral("\"hi\""), fullText);
    plain("two Chinese characters", QStringLiteral("照片"), names);
    plain("three Chinese characters", QStringLiteral("计划书"), fullText);
    plain("mixed case long term", QStringLiteral("ReAdMe"), fullText);
    // Length is counted in code points and not in characters as seen: an e with a combining accent
    // is two and short. With an x behind it there are three, which makes it long although it looks
    // like two letters.
    plain("combining accent, two scalars", QStringLiteral("e\u0301"), names);
    plain("combining accent, three scalars", QStringLiteral("e\u0301x"), fullText);
    plain("precomposed accent", QStringLiteral("résumé"), fullText);
    plain("long term", QStringLiteral("report"), fullText);
    plain("two long terms", QStringLiteral("report final"), fullText);
    plain("long and short term", QStringLiteral("report q"), fullTextAndNames);
    plain("no match", QStringLiteral("zzzqqq"), fullText);
    // "AND" is long enough for the full-text table and "OR" is not, hence the mixed way. Taken as
    // operators, they would give a syntax error instead of rows.
    plain("FTS5 operators as text", QStringLiteral("AND OR"), fullTextAndNames);
    plain("glob star", QStringLiteral("*.pdf"), names);
    plain("glob upper case", QStringLiteral("*.PDF"), names);
    plain("glob question mark", QStringLiteral("?.txt"), names);
    plain("glob class", QStringLiteral("[abc]*"), names);
    plain("glob negated class", QStringLiteral("[^a]*"), names);
    plain("glob range", QStringLiteral("[a-c]*"), names);
    plain("glob digits", QStringLiteral("*[0-9][0-9]*"), names);
    plain("glob of a wildcard name", QStringLiteral("*%*"), names);
    plain("glob Chinese", QStringLiteral("*照片*"), names);
    // Longer than SQLite takes: the same error as the statements give.
    QString shortTerms;
    // Stops after 16668 rounds at 50004 characters, since 16667 rounds give 50001 and the
    // condition still holds. Trimming the last space leaves 50003, above SQLite's default limit of
    // 50000 bytes for a pattern.
    while (shortTerms.size() <= 50001)
        shortTerms += QStringLiteral("ab ");
    plain("LIKE pattern beyond the limit", shortTerms.trimmed(), statement);
    // 50002 characters with the star. The expected way is the statement, because the error to be
    // matched is the one SQLite itself raises.
    plain("GLOB pattern beyond the limit", u'*' + QString(50001, u'a'), statement);

    // Like plain, but with an order and a direction. The way is expected of the count as well,
    // although a total does not depend on the order.
    const auto sorted = [&](const char* tag, const QString& text, SortField sort, bool asc,
                            SearchWay way) {
        QTest::newRow(tag) << text << static_cast<int>(sort) << asc << all << any << anyDate << way
                           << way;
    };
    // By name, many names equal but for case (README.MD, ReadMe.md, readme.md) and the
    // same names in several folders: the order among them is the statement's too.
    sorted("long term by name", QStringLiteral("report"), SortField::name, true, fullTextAndNames);
    // In order of relevance the same text is answered from the full-text table alone. To sort by
    // name the names are needed too, so the expected way changes with the order.
    sorted("long term by name descending", QStringLiteral("report"), SortField::name, false,
           fullTextAndNames);
    sorted("ties by name", QStringLiteral("readme"), SortField::name, true, fullTextAndNames);
    sorted("ties by name descending", QStringLiteral("README"), SortField::name, false,
           fullTextAndNames);
    sorted("long and short term by name", QStringLiteral("readme m"), SortField::name, true,
           fullTextAndNames);
    sorted("long and short term by name descending", QStringLiteral("report q"), SortField::name,
           false, fullTextAndNames);
    sorted("short term by name", QStringLiteral("re"), SortField::name, true, names);
    sorted("short term by name descending", QStringLiteral("md"), SortField::name, false, names);
    sorted("wildcards of LIKE by name", QStringLiteral("%"), SortField::name, true, names);
    sorted("glob by name", QStringLiteral("*.md"), SortField::name, true, names);
    sorted("glob by name descending", QStringLiteral("*.MD"), SortField::name, false, names);
    sorted("glob of bytes not UTF-8 by name descending", QStringLiteral("*"), SortField::name,
           false, names);
    // Without a single match the way is still reported, and both the page and the total have to
    // come out empty.
    sorted("no match by name", QStringLiteral("zzzqqq"), SortField::name, false, fullTextAndNames);
    // Terms of thousands of matches sorted otherwise: every match's row is read and put
    // in the statement's order, ties (many equal sizes and dates) included.
    sorted("short term by size descending", QStringLiteral("re"), SortField::size, false,
           candidates);
    sorted("one letter by path descending", QStringLiteral("r"), SortField::path, false,
           candidates);
    sorted("long term by date", QStringLiteral("report"), SortField::date, false, candidates);
    // Matches of most of the index: the statement walks the order's index and soon has
    // its page, and its count.
    QTest::newRow("every name in folders by size")
        << QStringLiteral("*") << static_cast<int>(SortField::size) << true
        << static_cast<int>(FileTypeCategory::folder) << static_cast<int>(SizePreset::small)
        << anyDate << statement << statement;
    // The page and the count part ways here: the order by date matters to the page, while the
    // total of an unfiltered glob can be had from the names alone. The filtered row above needs
    // the statement for both.
    QTest::newRow("every name by date") << QStringLiteral("*") << static_cast<int>(SortField::date)
                                        << false << all << any << anyDate << statement << names;
    // Rare terms and globs, sorted and filtered.
    const auto rare = [&](const char* tag, const QString& text, SortField sort, bool asc,
                          FileTypeCategory category, SizePreset size, DatePreset date) {
        // Every row made here has to be answered by way of the candidates, for its page and for
        // its count.
        QTest::newRow(tag) << text << static_cast<int>(sort) << asc << static_cast<int>(category)
                           << static_cast<int>(size) << static_cast<int>(date) << candidates
                           << candidates;
    };
    const FileTypeCategory allTypes = FileTypeCategory::all;
    const FileTypeCategory documents = FileTypeCategory::document;
    const SizePreset anySize = SizePreset::any;
    const DatePreset anyTime = DatePreset::any;
    rare("glob by date", QStringLiteral("*.pdf"), SortField::date, true, allTypes, anySize,
         anyTime);
    // At least 643 rows match: five of the seven names in tiedRecords contain qz in some case,
    // three of them 129 times and two 128 times. The pages at 0, 1 and 200 are therefore full and
    // cut through groups of equal dates.
    rare("short rare term by date", QStringLiteral("qz"), SortField::date, false, allTypes, anySize,
         anyTime);
    rare("short rare term by date ascending", QStringLiteral("qz"), SortField::date, true, allTypes,
         anySize, anyTime);
    rare("short rare term by size", QStringLiteral("qz"), SortField::size, true, allTypes, anySize,
         anyTime);
    rare("short rare term by size descending", QStringLiteral("QZ"), SortField::size, false,
         allTypes, anySize, anyTime);
    rare("short rare term by path", QStringLiteral("qz"), SortField::path, true, allTypes, anySize,
         anyTime);
    rare("short rare term by name in documents", QStringLiteral("qz"), SortField::name, true,
         documents, anySize, anyTime);
    rare("short rare term by name descending, small", QStringLiteral("qz"), SortField::name, false,
         allTypes, SizePreset::small, anyTime);
    rare("rare long term by size descending", QStringLiteral("季度报告"), SortField::size, false,
         allTypes, anySize, anyTime);
    rare("rare long and short term by date", QStringLiteral("notes qz"), SortField::date, false,
         allTypes, anySize, anyTime);
    rare("rare glob by size descending", QStringLiteral("*报告*.pdf"), SortField::size, false,
         allTypes, anySize, anyTime);
    rare("rare glob in documents by size", QStringLiteral("*报告*"), SortField::size, true,
         documents, anySize, anyTime);
    rare("category plus size", QStringLiteral("qz"), SortField::relevance, true, documents,
         SizePreset::small, anyTime);
    rare("category plus size by size", QStringLiteral("*qz*"), SortField::size, false, documents,
         SizePreset::small, anyTime);
    rare("names not UTF-8 before the dot, in documents by size", QStringLiteral("*pdf*"),
         SortField::size, false, documents, anySize, anyTime);
    rare("short term in images by date", QStringLiteral("re"), SortField::date, false,
         FileTypeCategory::image, anySize, anyTime);
    rare("long term in documents by size", QStringLiteral("report"), SortField::size, true,
         documents, anySize, anyTime);
    // The glob rules nothing out, so the category alone narrows the matches. The row for folders
    // above, with the same text and order, expects the statement instead.
    rare("every name in documents by size", QStringLiteral("*"), SortField::size, false, documents,
         anySize, anyTime);
    rare("one letter in documents, small, by date", QStringLiteral("r"), SortField::date, false,
         documents, SizePreset::small, anyTime);
    rare("folders of this week by date", QStringLiteral("qz"), SortField::date, false,
         FileTypeCategory::folder, anySize, DatePreset::week);
    rare("this week by path descending", QStringLiteral("报告"), SortField::path, false, allTypes,
         anySize, DatePreset::week);

    // Filters in order of relevance, without a sort column to order by. Page and count each have
    // their own expected way.
    const auto filtered = [&](const char* tag, const QString& text, FileTypeCategory category,
                              SizePreset size, SearchWay pageWay, SearchWay countWay) {
        QTest::newRow(tag) << text << relevance << true << static_cast<int>(category)
                           << static_cast<int>(size) << anyDate << pageWay << countWay;
    };
    filtered("long term in documents", QStringLiteral("report"), FileTypeCategory::document,
             SizePreset::any, candidates, candidates);
    filtered("short term, folders", QStringLiteral("re"), FileTypeCategory::folder, SizePreset::any,
             candidates, candidates);
    filtered("glob, small files", QStringLiteral("*.pdf"), FileTypeCategory::all, SizePreset::small,
             candidates, candidates);
    // No text: the one-line statement of the whole table.
    QTest::newRow("empty text") << QString() << relevance << true << all << any << anyDate
                                << statement << SearchWay::none;
}

void tst_SearchEquivalence::pagesAndTotalsEqualTheStatements()
{
    QFETCH(QString, text);
    QFETCH(int, sort);
    QFETCH(bool, ascending);
    QFETCH(int, category);
    QFETCH(int, sizePreset);
    QFETCH(int, datePreset);
    QFETCH(SearchWay, pageWay);
    QFETCH(SearchWay, countWay);
    SearchFilter filter;
    filter.category = static_cast<FileTypeCategory>(category);
    filter.sizePreset = static_cast<SizePreset>(sizePreset);
    filter.datePreset = static_cast<DatePreset>(datePreset);
    const SearchQuery query =
        test::makeQuery(text, filter, static_cast<SortField>(sort), ascending);
    // A regular expression returns its matches all at once and not by pages, so it would not fit
    // checkAll. This catches a text in the table that is parsed as one.
    QVERIFY(query.mode.kind != SearchMode::Kind::regex);
    // Offsets next to each other, a page apart and far into the table. For a text with fewer
    // matches than the offset, both sides have to give an empty page and no error.
    checkAll(query, {0, 1, 200, 1000, 5000, 30017, 100000}, pageWay, countWay);
}

void tst_SearchEquivalence::regularExpressionsEqualAPlainScan_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("anchored") << QStringLiteral("^img");
    // The inline (?-i) switches off the disregard of case, so this pattern leaves out names such
    // as img_1.jpg that the one above accepts.
    QTest::newRow("case sensitive") << QStringLiteral("(?-i)^IMG");
    QTest::newRow("camera names") << QStringLiteral("^(IMG|DSC)_?[0-9]{4}\\.(jpe?g|png|heic)$");
    QTest::newRow("Chinese") << QStringLiteral("照片");
    // Bytes that are not UTF-8 become U+FFFD when a name is decoded. The pattern therefore finds
    // the names with broken bytes, and both sides have to decode them alike.
    QTest::newRow("not UTF-8 decoded as replacement") << QStringLiteral("\uFFFD");
    QTest::newRow("every name, more than the cap") << QStringLiteral(".");
    // For a pattern that does not compile, the engine has to return the same rows as the plain
    // scan and must not throw.
    QTest::newRow("invalid") << QStringLiteral("[");
    QTest::newRow("invalid group") << QStringLiteral("(a");
}

void tst_SearchEquivalence::regularExpressionsEqualAPlainScan()
{
    QFETCH(QString, pattern);
    // The prefix "r:" makes the text a regular expression. The reference gets the bare pattern,
    // without the prefix.
    const SearchQuery query = test::makeQuery(QStringLiteral("r:") + pattern);
    QCOMPARE(query.mode.kind, SearchMode::Kind::regex);
    // The cap of the engine, below the fixture's size so that it shows.
    const test::ReferenceRows expected = m_reference->regex(pattern, 50000);
    // Every match at once, whatever page is asked for.
    for (qint64 offset : {0, 400}) {
        // Both offsets are held against the same expected list: at 400 the result still begins
        // with the first match.
        const QList<FileRecord> actual = recordsOf(await(m_engine->search(query, kPage, offset)));
        const QString diff = difference(actual, expected.rows);
        if (!diff.isEmpty())
            QFAIL(qPrintable(QStringLiteral("offset %1: ").arg(offset) + diff));
    }
}

void tst_SearchEquivalence::scannedFormsAreTableScansInIdOrder()
{
    // The faster ways rest on these plans: LIKE and GLOB read the table in rowid order;
    // the full-text form looks each matching rowid up in ascending order.
    for (const QString& text : {QStringLiteral("re"), QStringLiteral("*.pdf")}) {
        // The whole plan is compared, so an added sorting step or the use of an index would fail
        // here. Either could change the order in which rows without a sort column come out.
        const QStringList plan = m_reference->queryPlan(test::makeQuery(text), kPage, 0);
        QCOMPARE(plan, QStringList{QStringLiteral("SCAN f")});
    }
    const QStringList plan =
        m_reference->queryPlan(test::makeQuery(QStringLiteral("report")), kPage, 0);
    // value(0) gives an empty string for an empty plan, so the check fails with a message instead
    // of reading past the end. The steps after the first are left open.
    QVERIFY2(plan.value(0) == QLatin1String("SEARCH f USING INTEGER PRIMARY KEY (rowid=?)"),
             qPrintable(plan.join(u'|')));
}

void tst_SearchEquivalence::nameOrderPlansAreKnown_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("indexWalk");
    QTest::newRow("LIKE") << QStringLiteral("re") << true;
    QTest::newRow("GLOB") << QStringLiteral("*.pdf") << true;
    QTest::newRow("full text") << QStringLiteral("report") << false;
    QTest::newRow("full text and LIKE") << QStringLiteral("report q") << false;
}

void tst_SearchEquivalence::nameOrderPlansAreKnown()
{
    // Sorted by name, the store answers only for these plans (it checks them itself and
    // takes the statement otherwise): ties in index order, or in ascending ids through
    // a sorting b-tree. Should SQLite choose others, the rows above would still agree,
    // only slower.
    QFETCH(QString, text);
    QFETCH(bool, indexWalk);
    // Ascending and descending have to give the same plan: SQLite can walk an index or a sorter
    // either way.
    for (bool ascending : {true, false}) {
        const QStringList plan =
            m_reference->queryPlan(test::makeQuery(text, {}, SortField::name, ascending), kPage, 0);
        if (indexWalk) {
            // A single step means that no sort follows, so rows with equal lower-case names come
            // in the order of the index.
            QCOMPARE(plan, QStringList{QStringLiteral("SCAN f USING INDEX idx_files_name_lower")});
        } else {
            // The size is tested first, which keeps at(3) within the list. The two steps between,
            // which belong to the full-text lookup, are not compared.
            QVERIFY2(plan.size() == 4 &&
                         plan.at(0) ==
                             QLatin1String("SEARCH f USING INTEGER PRIMARY KEY (rowid=?)") &&
                         plan.at(3) == QLatin1String("USE TEMP B-TREE FOR ORDER BY"),
                     qPrintable(plan.join(u'|')));
        }
    }
}

void tst_SearchEquivalence::checkTexts(const QString& step)
{
    for (const QString& text : someTexts()) {
        // No way is passed, here or below: after writes the answers have to be right, whichever
        // way the store takes to them.
        checkAll(test::makeQuery(text), {0, 200});
        // checkAll cannot return its failure, so the flag of the running test is asked. Without
        // this the second check would run on and bury the first message.
        if (!QTest::currentTestFailed())
            checkAll(test::makeQuery(text, {}, SortField::name, false), {0, 200});
        // Adds the step and the text to the report, since the message from checkAll gives only the
        // offset and the rows.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(step + QStringLiteral(": ") + text));
    }
}

// Stops the test at the first step whose answers differ.
#define CHECK_TEXTS(step)                                                                          \
    do {                                                                                           \
        checkTexts(step);                                                                          \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

void tst_SearchEquivalence::answersFollowWritesOfTheOtherConnection()
{
    // The name table is read on the first search; later searches see the writes.
    CHECK_TEXTS(QStringLiteral("before"));

    // The names hold a short term, a long term and the extension pdf, so one batch changes the
    // answers of several texts at once. Each of the three records then serves a later step: 1 is
    // deleted, 0 is written again and 2 is exchanged.
    QList<FileRecord> added;
    for (int i = 0; i < 3; ++i)
        added << test::record("/new/" + QByteArray::number(i) + "/re report " +
                              QByteArray::number(i) + ".pdf");
    await(m_writer->batchInsert(added));
    CHECK_TEXTS(QStringLiteral("after a few inserts"));

    await(m_writer->batchInsert(
        test::mixedRecords(500, 99).mid(0, 400))); // a large batch: staged, then moved
    CHECK_TEXTS(QStringLiteral("after a large batch"));

    // One path from the batch just added and one from the first filling, so that a removal among
    // old rows is seen as well as one among new rows.
    await(m_writer->deleteByPaths({"/new/1/re report 1.pdf", test::hostileRecords().at(6).path}));
    CHECK_TEXTS(QStringLiteral("after deletes"));

    // An upsert: the same path under a new id, the old row gone.
    FileRecord moved = added.at(0);
    // The name stays the same and the size changes, so an answer that still used the old row would
    // show a wrong id or size.
    moved.size = 4242;
    await(m_writer->batchInsert({moved}));
    CHECK_TEXTS(QStringLiteral("after an upsert"));

    // As many rows deleted as inserted: the count alone would not tell.
    await(m_writer->deleteByPaths({added.at(2).path}));
    // One row out and one row in keeps the number of rows level. A name table checked by its size
    // alone would still list the deleted PDF and miss this file.
    await(m_writer->batchInsert({test::record("/new/other/readme [b].md")}));
    CHECK_TEXTS(QStringLiteral("after a delete and an insert"));

    // Writes through the searching connection itself.
    await(m_searcher->batchInsert({test::record("/own/re own.pdf")}));
    CHECK_TEXTS(QStringLiteral("after a write of the search connection"));

    // With the table empty, all texts have to give empty pages and totals of zero, and nothing of
    // the names read earlier may remain.
    await(m_writer->clearAll());
    CHECK_TEXTS(QStringLiteral("after emptying"));
    await(m_writer->batchInsert(test::hostileRecords()));
    await(m_writer->batchInsert(test::mixedRecords(20000, 8)));
    CHECK_TEXTS(QStringLiteral("after filling again"));
}

void tst_SearchEquivalence::fullTextIndexOutOfStepTakesTheStatements()
{
    // Rows deleted with the triggers off (as when the index is emptied before its
    // full-text index is rebuilt) stay in the full-text index: the join drops them.
    sqlite3* raw = nullptr;
    // A bare connection beside those of the managers, so that the setting made on it below does
    // not touch theirs.
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(m_path).constData(), &raw, SQLITE_OPEN_READWRITE,
                             nullptr),
             SQLITE_OK);
    // Waits up to five seconds for a lock held by another connection instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 5000);
    // Has to come before the DELETE. The setting holds for this connection alone; with triggers
    // on, the full-text index would follow the deletion and nothing would be out of step.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    // Removes every row whose id is divisible by three. Of matches with the ids 1 to 9, the
    // full-text index still lists nine while the table has six, so a total taken from the index
    // alone would be too high.
    QCOMPARE(sqlite3_exec(raw, "DELETE FROM files WHERE id % 3 = 0", nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close_v2(raw);
    CHECK_TEXTS(QStringLiteral("index out of step"));

    // Emptying and filling through the manager, with its triggers at work, has to lead back to
    // correct answers on the connection that saw the two out of step.
    await(m_writer->clearAll());
    await(m_writer->batchInsert(test::mixedRecords(2000, 9)));
    CHECK_TEXTS(QStringLiteral("rebuilt"));
}

// Runs with a QCoreApplication: the tests need its event loop but no display. The class is
// declared in this source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(tst_SearchEquivalence)
#include "tst_SearchEquivalence.moc"
