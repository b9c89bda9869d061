/*
 * Runs DatabaseManager's search and searchCount against two SQLite files that are filled once and
 * then only read, plus a third file that one test makes for itself. The names file holds one row
 * per entry of the table below and serves the matching and filter tests; the pages file holds 450
 * numbered rows and serves ordering and paging. The _data functions supply texts, filters and
 * expected results, and the matching test turns each row into a query and checks the list and the
 * count against it. Rows are inserted in table order, which the test of the empty query relies on.
 */
#include "Core/Database/DatabaseManager.h"
#include "support/DatabaseTestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zs;
using test::await;
using test::makeQuery;

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
// Seconds since the epoch, in January 1970, so that the date filter for today cannot match entries
// stamped with it.
constexpr qint64 kOldTime = 1000000;

// An entry that gives only a name is a 10-byte file. That size falls outside both size presets
// tested below, so only entries with an explicit size can match them.
struct Entry {
    QString name;
    FileKind kind = FileKind::file;
    qint64 size = 10;
};

// Names chosen for what the matching rules do with them: Chinese names below and at
// the trigram length, precomposed and combining accents, quotes, LIKE's own wildcards,
// several dots, folders named like files, and letter case inside and outside ASCII.
const QList<Entry> kEntries = {
    {QStringLiteral("会议")},
    {QStringLiteral("会议记录.docx"), FileKind::file, 2 * MiB},
    {QStringLiteral("照片"), FileKind::directory, 0},
    {QStringLiteral("旅行照片.jpg"), FileKind::file, 200 * KiB},
    {QStringLiteral("Résumé.pdf")},
    {QStringLiteral("Re\u0301sume\u0301.txt")},
    {QStringLiteral("say \"hi\".txt")},
    {QStringLiteral("100%_done.txt")},
    {QStringLiteral("100x done.txt")},
    {QStringLiteral("backup.tar.gz")},
    {QStringLiteral("old.backup.zip")},
    {QStringLiteral("data.gz")},
    {QStringLiteral("report.final.pdf")},
    {QStringLiteral("pdf")},
    {QStringLiteral("photos.jpg"), FileKind::directory, 0},
    {QStringLiteral("Tool.app"), FileKind::directory, 0},
    {QStringLiteral("README.md")}, // the one modified now
    {QStringLiteral("ÉCOLE.txt")},
    {QStringLiteral("AbC.txt")},
};

// Keeps insertion order, which emptyQuery depends on when it takes a slice of this list.
QStringList allNames()
{
    QStringList names;
    for (const Entry& e : kEntries)
        names << e.name;
    return names;
}

// Keeps the order of the results, so that pagesAndOrder can compare it directly. Decoding is
// lossless here because the names in both files were written as UTF-8.
QStringList namesOf(const QList<FileRecord>& records)
{
    QStringList names;
    for (const FileRecord& r : records)
        names << QString::fromUtf8(r.name);
    return names;
}

// Takes the list by value, so the caller's list stays as it was. Used where the order of the
// results is not under test.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class tst_DatabaseSearch : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this once before the first test and cleanupTestCase once after the last. The
    // tests in between must not write to the two shared files, or the expected names and counts no
    // longer hold.
    void initTestCase();
    void cleanupTestCase();
    void searchAndCount_data();
    void searchAndCount();
    void recordsComeBackWhole();
    void pagesAndOrder_data();
    void pagesAndOrder();
    void failingStepIsAnErrorNotAShortList_data();
    void failingStepIsAnErrorNotAShortList();
    void emptyQuery();
    void searchSeesRowsWrittenByTheOtherConnection();

private:
    // Declared before the managers: members are destroyed in reverse order, so the directory
    // outlives any database still open in it.
    QTemporaryDir m_dir;
    std::unique_ptr<DatabaseManager> m_db;
    std::unique_ptr<DatabaseManager> m_pages;
};

void tst_DatabaseSearch::initTestCase()
{
    m_db = std::make_unique<DatabaseManager>(m_dir.filePath(QStringLiteral("names.sqlite")));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QList<FileRecord> records;
    for (const Entry& e : kEntries) {
        const QByteArray name = e.name.toUtf8();
        records << test::record("/home/u/" + name, e.size,
                                e.name == QLatin1String("README.md") ? now : kOldTime, e.kind);
    }
    // Waits for the write to end, so that the first test already finds the rows.
    await(m_db->batchInsert(records));

    // Inserted out of order, so that every ordering has work to do.
    m_pages = std::make_unique<DatabaseManager>(m_dir.filePath(QStringLiteral("pages.sqlite")));
    QList<FileRecord> pages;
    for (int i = 0; i < 450; ++i) {
        // 7 and 450 have no common factor, so n takes each value from 0 to 449 once, in a
        // scattered order: i = 64 gives 448 and i = 65 gives 455 % 450 = 5.
        const int n = (i * 7) % 450;
        const QByteArray name =
            QStringLiteral("page_%1.log").arg(n, 3, 10, QLatin1Char('0')).toUtf8();
        // The folder number runs against the page number: page_000.log lies in folder 449 and
        // page_449.log in folder 000. Ordering by path is therefore the reverse of ordering by
        // name.
        const QByteArray folder =
            QStringLiteral("%1").arg(449 - n, 3, 10, QLatin1Char('0')).toUtf8();
        // Size and time both grow with n, so name, size and date give the same ascending order,
        // and the expected lists need only page numbers.
        pages << test::record("/p/" + folder + "/" + name, n, 1000 + n);
    }
    await(m_pages->batchInsert(pages));
}

void tst_DatabaseSearch::cleanupTestCase()
{
    // The databases are closed here, before the temporary directory is removed with the test
    // object.
    m_db.reset();
    m_pages.reset();
}

void tst_DatabaseSearch::searchAndCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<SearchFilter>("filter");
    QTest::addColumn<QStringList>("expected");

    const SearchFilter none;
    // Two characters are fewer than the three a trigram needs, so the full-text index cannot
    // answer this.
    QTest::newRow("two Chinese characters: LIKE")
        << QStringLiteral("会议") << none
        << QStringList{QStringLiteral("会议"), QStringLiteral("会议记录.docx")};
    QTest::newRow("three Chinese characters: full text")
        << QStringLiteral("会议记") << none << QStringList{QStringLiteral("会议记录.docx")};
    QTest::newRow("two-character folder name")
        << QStringLiteral("照片") << none
        << QStringList{QStringLiteral("照片"), QStringLiteral("旅行照片.jpg")};
    // The space separates two terms, and both must occur in the name. The folder 照片 contains the
    // second but not the first, so it stays out.
    QTest::newRow("long and short Chinese terms")
        << QStringLiteral("旅行照 片") << none << QStringList{QStringLiteral("旅行照片.jpg")};
    QTest::newRow("precomposed accent, folded case")
        << QStringLiteral("RÉSUMÉ") << none << QStringList{QStringLiteral("Résumé.pdf")};
    // The letter e, the accent and s are three characters, enough for full text. The precomposed
    // name has a single character for the accented letter and does not match.
    QTest::newRow("combining accent is its own character")
        << QStringLiteral("e\u0301s") << none
        << QStringList{QStringLiteral("Re\u0301sume\u0301.txt")};
    QTest::newRow("quotes inside a term")
        << QStringLiteral("say \"hi\"") << none << QStringList{QStringLiteral("say \"hi\".txt")};
    // The text goes into the LIKE pattern unescaped, so this matches any name of at least one
    // character. The filter rows below use it to let the filter alone decide.
    QTest::newRow("percent and underscore keep LIKE's meaning")
        << QStringLiteral("%_") << none << allNames();
    QTest::newRow("underscore is any one character")
        << QStringLiteral("0_") << none
        << QStringList{QStringLiteral("100%_done.txt"), QStringLiteral("100x done.txt")};
    // Under LIKE's rules this would also match "100x done.txt", with x for the percent sign and
    // the space for the underscore. Its absence shows that four characters take the full-text way.
    QTest::newRow("percent is literal in the full-text phrase")
        << QStringLiteral("0%_d") << none << QStringList{QStringLiteral("100%_done.txt")};
    QTest::newRow("full text folds ASCII case")
        << QStringLiteral("readme") << none << QStringList{QStringLiteral("README.md")};
    QTest::newRow("LIKE folds ASCII case")
        << QStringLiteral("ab") << none << QStringList{QStringLiteral("AbC.txt")};
    // The same letter with one more character does match two rows further down, because the longer
    // text goes to full text, which folds it.
    QTest::newRow("LIKE does not fold other letters")
        << QStringLiteral("éc") << none << QStringList{};
    QTest::newRow("full text folds other letters")
        << QStringLiteral("éco") << none << QStringList{QStringLiteral("ÉCOLE.txt")};
    QTest::newRow("glob over several dots")
        << QStringLiteral("*.tar.gz") << none << QStringList{QStringLiteral("backup.tar.gz")};
    // The entry named just "pdf" stays out, since the pattern requires a dot.
    QTest::newRow("glob folds ASCII case")
        << QStringLiteral("*.PDF") << none
        << QStringList{QStringLiteral("Résumé.pdf"), QStringLiteral("report.final.pdf")};
    QTest::newRow("glob does not fold other letters")
        << QStringLiteral("é*") << none << QStringList{};
    // The pattern stands for exactly four characters and AbC.txt has seven. A search for a
    // substring would have found it.
    QTest::newRow("glob matches the whole name") << QStringLiteral("AbC?") << none << QStringList{};

    // One filter object is changed from row to row. Each row stores its own copy, so later changes
    // do not reach earlier rows.
    SearchFilter filter;
    filter.category = FileTypeCategory::archive;
    // For backup.tar.gz the part compared is "tar.gz", which counts as an archive. For
    // old.backup.zip it is "backup.zip", which does not, so that name is missing here.
    QTest::newRow("archive: the part after the first dot")
        << QStringLiteral("%_") << filter
        << QStringList{QStringLiteral("backup.tar.gz"), QStringLiteral("data.gz")};
    filter.category = FileTypeCategory::document;
    // The name "pdf" has no dot and is compared as it stands, so it counts as a document.
    // report.final.pdf is left out because its part after the first dot is "final.pdf".
    QTest::newRow("document: name without a dot compared whole")
        << QStringLiteral("%_") << filter
        << QStringList{QStringLiteral("会议记录.docx"),
                       QStringLiteral("Résumé.pdf"),
                       QStringLiteral("Re\u0301sume\u0301.txt"),
                       QStringLiteral("say \"hi\".txt"),
                       QStringLiteral("100%_done.txt"),
                       QStringLiteral("100x done.txt"),
                       QStringLiteral("pdf"),
                       QStringLiteral("README.md"),
                       QStringLiteral("ÉCOLE.txt"),
                       QStringLiteral("AbC.txt")};
    filter.category = FileTypeCategory::image;
    QTest::newRow("image: folders named like images too")
        << QStringLiteral("%_") << filter
        << QStringList{QStringLiteral("旅行照片.jpg"), QStringLiteral("photos.jpg")};
    filter.category = FileTypeCategory::executable;
    QTest::newRow("executable: a bundle folder")
        << QStringLiteral("%_") << filter << QStringList{QStringLiteral("Tool.app")};
    filter.category = FileTypeCategory::folder;
    QTest::newRow("folder: by kind, whatever the name")
        << QStringLiteral("%_") << filter
        << QStringList{QStringLiteral("照片"), QStringLiteral("photos.jpg"),
                       QStringLiteral("Tool.app")};
    filter.category = FileTypeCategory::video;
    QTest::newRow("video: nothing") << QStringLiteral("%_") << filter << QStringList{};

    SearchFilter size;
    size.sizePreset = SizePreset::small;
    // The 10-byte files and the folders of size 0 lie below this preset's lower bound, and the 2
    // MiB file lies above its upper one.
    QTest::newRow("size small") << QStringLiteral("%_") << size
                                << QStringList{QStringLiteral("旅行照片.jpg")};
    size.sizePreset = SizePreset::medium;
    QTest::newRow("size medium") << QStringLiteral("%_") << size
                                 << QStringList{QStringLiteral("会议记录.docx")};
    // The 10-byte files are well under 5000 and still do not match, so the lower bound of the
    // preset stays in force beside the custom maximum.
    size.sizePreset = SizePreset::small;
    size.customMaxSize = 5000;
    QTest::newRow("custom bound over a preset: nothing")
        << QStringLiteral("%_") << size << QStringList{};
    // Both conditions must hold. The .jpg file has 200 KiB, above the maximum, and the folder
    // photos.jpg has size 0, below the minimum; the 10-byte files fit the range but are no images.
    SearchFilter custom;
    custom.customMinSize = 1;
    custom.customMaxSize = 10;
    custom.category = FileTypeCategory::image;
    QTest::newRow("custom size range with a category")
        << QStringLiteral("%_") << custom << QStringList{};

    SearchFilter date;
    date.datePreset = DatePreset::today;
    QTest::newRow("date today") << QStringLiteral("%_") << date
                                << QStringList{QStringLiteral("README.md")};
    date.datePreset = DatePreset::custom;
    // Without either date the custom preset sets no bound, so the text alone decides.
    QTest::newRow("custom preset without dates")
        << QStringLiteral("report") << date << QStringList{QStringLiteral("report.final.pdf")};
    // Both ends are the very time the old entries carry, so neither end may be exclusive.
    // README.md, modified now, falls outside.
    date.customFromDate = QDateTime::fromSecsSinceEpoch(kOldTime);
    date.customToDate = QDateTime::fromSecsSinceEpoch(kOldTime);
    QStringList old = allNames();
    old.removeAll(QStringLiteral("README.md"));
    QTest::newRow("custom date range") << QStringLiteral("%_") << date << old;
}

void tst_DatabaseSearch::searchAndCount()
{
    QFETCH(QString, text);
    QFETCH(SearchFilter, filter);
    QFETCH(QStringList, expected);
    const SearchQuery query = makeQuery(text, filter);
    // The limit of 200 exceeds the number of entries, so the page holds every match and its length
    // must agree with searchCount below.
    QCOMPARE(sorted(namesOf(await(m_db->search(query, 200, 0)))), sorted(expected));
    QCOMPARE(await(m_db->searchCount(query)), qint64(expected.size()));
}

void tst_DatabaseSearch::recordsComeBackWhole()
{
    const QList<FileRecord> found =
        await(m_db->search(makeQuery(QStringLiteral("旅行照")), 200, 0));
    QCOMPARE(found.size(), 1);
    FileRecord expected =
        test::record(QStringLiteral("/home/u/旅行照片.jpg").toUtf8(), 200 * KiB, kOldTime);
    // The id is assigned by the database and cannot be predicted here. It is copied over so that
    // the comparison covers all the other fields, and is only checked to be positive.
    expected.id = found.first().id;
    QVERIFY(expected.id > 0);
    QCOMPARE(found.first(), expected);
    const QList<FileRecord> folder = await(m_db->search(makeQuery(QStringLiteral("Tool")), 200, 0));
    QCOMPARE(folder.size(), 1);
    QCOMPARE(folder.first().kind, FileKind::directory);
}

void tst_DatabaseSearch::pagesAndOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("sortBy");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QList<int>>("pageNumbers"); // n of page_n, in result order

    // Counts from one end to the other in either direction, both ends included: range(449, 250)
    // yields 200 numbers, exactly one full page.
    auto range = [](int from, int to) {
        QList<int> list;
        for (int i = from; from <= to ? i <= to : i >= to; from <= to ? ++i : --i)
            list << i;
        return list;
    };
    const int name = int(SortField::name), size = int(SortField::size), date = int(SortField::date),
              path = int(SortField::path);
    // Offset 400 of 450 rows leaves 50, fewer than the limit of 200.
    QTest::newRow("last page by name")
        << QStringLiteral("page") << name << true << qint64{400} << range(400, 449);
    QTest::newRow("first page by name descending")
        << QStringLiteral("PAGE") << name << false << qint64{0} << range(449, 250);
    // Two characters go through LIKE, while the rows above use full text and the next one a glob,
    // so ordering and paging are checked for each kind of matching.
    QTest::newRow("by size descending")
        << QStringLiteral("pa") << size << false << qint64{0} << range(449, 250);
    QTest::newRow("by date ascending")
        << QStringLiteral("page_*") << date << true << qint64{200} << range(200, 399);
    QTest::newRow("by path ascending") << QStringLiteral(".log") << path << true << qint64{0}
                                       << range(449, 250); // the folder number counts down
    // An offset equal to the number of rows gives an empty list and no error, while the count
    // stays 450.
    QTest::newRow("past the end") << QStringLiteral("page") << name << true << qint64{450}
                                  << QList<int>{};
}

void tst_DatabaseSearch::pagesAndOrder()
{
    QFETCH(QString, text);
    QFETCH(int, sortBy);
    QFETCH(bool, ascending);
    QFETCH(qint64, offset);
    QFETCH(QList<int>, pageNumbers);
    const SearchQuery query = makeQuery(text, {}, SortField(sortBy), ascending);
    QStringList expected;
    for (int n : pageNumbers)
        expected << QStringLiteral("page_%1.log").arg(n, 3, 10, QLatin1Char('0'));
    // Compared without sorting, since the order is what is tested here.
    QCOMPARE(namesOf(await(m_pages->search(query, 200, offset))), expected);
    // The count takes no limit or offset, so it is the same for each row of the data.
    QCOMPARE(await(m_pages->searchCount(query)), qint64{450});
}

void tst_DatabaseSearch::failingStepIsAnErrorNotAShortList_data()
{
    // SQLite refuses LIKE and GLOB patterns beyond its length limit while stepping.
    QTest::addColumn<QString>("text");
    // SQLite's default limit is 50000 bytes; this pattern has 60001 and the next text 60000.
    QTest::newRow("glob") << u'*' + QString(60000, u'x');
    QTest::newRow("like") << QStringLiteral("a ").repeated(30000);
}

void tst_DatabaseSearch::failingStepIsAnErrorNotAShortList()
{
    QFETCH(QString, text);
    const SearchQuery query = makeQuery(text);
    const std::optional<DatabaseError> searchError = test::errorOf(m_db->search(query, 200, 0));
    // Ends the test here when no error came, because the lines below dereference the optional.
    QVERIFY(searchError);
    QCOMPARE(searchError->kind(), DatabaseError::Kind::stepFailed);
    QCOMPARE(searchError->code(), SQLITE_ERROR);
    const std::optional<DatabaseError> countError = test::errorOf(m_db->searchCount(query));
    QVERIFY(countError);
    // The number at the end is the SQLite result code; SQLITE_ERROR is 1.
    QCOMPARE(countError->description(), QStringLiteral("SQL 执行步骤失败，错误码：1"));
}

void tst_DatabaseSearch::emptyQuery()
{
    SearchFilter folders;
    folders.category = FileTypeCategory::folder;
    const SearchQuery query = makeQuery(QString(), folders, SortField::name);
    QCOMPARE(query.mode.kind, SearchMode::Kind::empty);
    // An empty query counts as no matches, although the search below does return rows for it.
    QCOMPARE(await(m_db->searchCount(query)), qint64{0});
    // The unfiltered table order: the order of insertion here.
    const QList<FileRecord> firstRows = await(m_db->search(query, 3, 1));
    // Offset 1 and limit 3 give the second to fourth entries. Only one of them is a folder, so the
    // folder filter has no effect on an empty query.
    QCOMPARE(namesOf(firstRows), allNames().mid(1, 3));
}

// The search connection answers over rows the index connection wrote after its last
// search: no read transaction may stay open between searches.
void tst_DatabaseSearch::searchSeesRowsWrittenByTheOtherConnection()
{
    // A file of its own, so that the rows written here do not change the results of the other
    // tests.
    const QString path = m_dir.filePath(QStringLiteral("two.sqlite"));
    DatabaseManager index(path);
    DatabaseManager search(path);
    await(index.batchInsert({test::record("/h/first-made-report.txt")}));
    const SearchQuery first = makeQuery(QStringLiteral("first-made"));
    QCOMPARE(await(search.search(first, 200, 0)).size(), 1);
    // Search and count have each run once before the second write. If either left its read
    // transaction open, the connection would keep its old snapshot and the later queries would
    // find nothing.
    QCOMPARE(await(search.searchCount(first)), qint64{1});
    await(index.batchInsert({test::record("/h/zentrova-e2e-newly-made.txt")}));
    const SearchQuery later = makeQuery(QStringLiteral("zentrova-e2e-newly"));
    QCOMPARE(await(search.search(later, 200, 0)).size(), 1);
    QCOMPARE(await(search.searchCount(later)), qint64{1});
}

QTEST_GUILESS_MAIN(tst_DatabaseSearch)
#include "tst_DatabaseSearch.moc"
