#include "Core/Database/DatabaseError.h"
#include "Core/Database/DatabaseManager.h"
#include "Core/Database/IndexRowScan.h"
#include "Core/Database/SchemaManager.h"
#include "support/DatabaseTestSupport.h"
#include "support/HostileNames.h"

#include <future>
#include <QTemporaryDir>
#include <QtTest>

using namespace zs;
using test::await;
using test::record;
using test::SqliteProbe;

namespace {

// The same folder gives the same paths on each call, so a second batch replaces the rows of the
// first; a different size tells the two apart. The index doubles as the modification time.
QList<FileRecord> numbered(const QByteArray& folder, int count, qint64 size = 1)
{
    QList<FileRecord> records;
    for (int i = 0; i < count; ++i)
        records << record(folder + "/file" + QByteArray::number(i) + ".txt", size, i);
    return records;
}

// Returns the ids under which the full-text index holds a path. Exactly one is expected for a
// stored path and none after its deletion; a second one would be a stale entry.
QByteArrayList ftsRowidsForPath(SqliteProbe& probe, const QByteArray& path)
{
    QByteArrayList ids;
    QByteArray phrase = path;
    // Inside a quoted FTS5 string a double quote is written twice; a single one would end the
    // phrase early.
    phrase.replace('"', "\"\"");
    for (const QByteArrayList& row : probe.rows(
             "SELECT rowid FROM files_fts WHERE files_fts MATCH ?", {"path:\"" + phrase + "\""}))
        ids << row.first();
    return ids;
}

} // namespace

class tst_DatabaseWrites : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init before and cleanup after each test and each data row, so no test sees rows,
    // ids or triggers left by another.
    void init();
    void cleanup();

    void upsertKeepsOneRowAndOneFullTextEntry_data();
    void upsertKeepsOneRowAndOneFullTextEntry();
    void failedBatchLeavesTheTableAsItWas_data();
    void failedBatchLeavesTheTableAsItWas();
    void deleteByPathsDeletesExactlyThosePaths();
    void deletePathsTakesEverythingUnderAFolder_data();
    void deletePathsTakesEverythingUnderAFolder();
    void deletePathsOfManyFilesWritesFewFullTextSegments();
    void clearAllEmptiesBothTablesAndIdsKeepGrowing();
    void bytesThatAreNotUtf8RoundTrip();
    void searchConnectionReadsWhatTheIndexConnectionCommitted();
    void aWriteLargerThanTheLogLimitLeavesASmallLog();
    void destroyingWithQueuedWorkNeitherHangsNorLosesCommittedBatches();
    void wholeRowsReadInChunksAndDeletedById();
    void storeWithDeletionsLeavesWhatTheTwoWritesLeave_data();
    void storeWithDeletionsLeavesWhatTheTwoWritesLeave();
    void storeWithDeletionsIsAllOrNothing();
    void scanOnAConnectionOfItsOwnReadsWhatTheChunksRead();
    void scanEndsWithWhatStoppedIt_data();
    void scanEndsWithWhatStoppedIt();
    void operationsFromAJobOnTheConnectionRunInsideIt();

private:
    // The directory is declared first and so destroyed last, should a test object go away with the
    // files still open.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<DatabaseManager> m_db;
    std::unique_ptr<SqliteProbe> m_probe;
};

void tst_DatabaseWrites::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->filePath(QStringLiteral("index.sqlite"));
    m_db = std::make_unique<DatabaseManager>(m_path);
    m_probe = std::make_unique<SqliteProbe>(m_path);
}

void tst_DatabaseWrites::cleanup()
{
    // Both connections are closed before the directory that holds their file is removed.
    m_probe.reset();
    m_db.reset();
    m_dir.reset();
}

// Small batches take the upsert statement row by row, large ones the staging table;
// both must leave the same table and a consistent full-text index.
void tst_DatabaseWrites::upsertKeepsOneRowAndOneFullTextEntry_data()
{
    QTest::addColumn<int>("batchSize");
    // The second batch in the test is two records longer than the first, 6 and 202 in the two
    // rows.
    QTest::newRow("row by row") << 4;
    QTest::newRow("staged") << 200;
}

void tst_DatabaseWrites::upsertKeepsOneRowAndOneFullTextEntry()
{
    QFETCH(int, batchSize);
    const QList<FileRecord> first = numbered("/home/u/docs", batchSize);
    await(m_db->batchInsert(first));
    QCOMPARE(await(m_db->totalFileCount()), qint64{batchSize});
    // Remembered to show later that replaced rows come back under new ids and are not updated in
    // place.
    const qint64 maxIdBefore = m_probe->value("SELECT max(id) FROM files").toLongLong();
    const QByteArray replacedPath = first.at(1).path;
    const QByteArray oldId = m_probe->value("SELECT id FROM files WHERE path = ?", {replacedPath});

    // The same batch again with new sizes, one path twice (the last one wins) and one new.
    QList<FileRecord> second = numbered("/home/u/docs", batchSize, 99);
    // A copy of the record at index 1 with another size. It is appended after the original, so its
    // size of 1234 must win over 99.
    FileRecord twice = second.at(1);
    twice.size = 1234;
    second << twice << record("/home/u/docs/new.txt");
    await(m_db->batchInsert(second));

    // The batch holds batchSize + 2 records, two of them with the same path. With 4 that makes 6
    // records and 5 rows.
    QCOMPARE(await(m_db->totalFileCount()), qint64{batchSize + 1});
    QCOMPARE(m_probe->value("SELECT count(DISTINCT path) FROM files").toLongLong(),
             qint64{batchSize + 1});
    // Even the smallest id is now above the largest old one, so no row kept its id.
    QCOMPARE(m_probe->value("SELECT min(id) FROM files").toLongLong() > maxIdBefore, true);
    QCOMPARE(m_probe->value("SELECT size FROM files WHERE path = ?", {replacedPath}),
             QByteArray("1234"));
    const QByteArray newId = m_probe->value("SELECT id FROM files WHERE path = ?", {replacedPath});
    QVERIFY(newId != oldId);
    // Only the new id may appear. The old one would remain here if the replaced row had not been
    // taken out of the full-text index.
    QCOMPARE(ftsRowidsForPath(*m_probe, replacedPath), QByteArrayList{newId});
    QCOMPARE(
        m_probe->value("SELECT count(*) FROM files_fts WHERE files_fts MATCH 'name:\"file1.txt\"'"),
        QByteArray("1"));
    QCOMPARE(m_probe->ftsIntegrityError(), QString());

    // The rows were given ids in list order.
    const QList<QByteArrayList> order =
        m_probe->rows("SELECT path FROM files WHERE path != ? ORDER BY id", {replacedPath});
    QCOMPARE(order.first().first(), second.first().path);
    QCOMPARE(order.last().first(), QByteArray("/home/u/docs/new.txt"));

    await(m_db->deleteByPaths({first.at(0).path, replacedPath}));
    QCOMPARE(ftsRowidsForPath(*m_probe, replacedPath), QByteArrayList{});
    QCOMPARE(m_probe->ftsIntegrityError(), QString());
}

void tst_DatabaseWrites::failedBatchLeavesTheTableAsItWas_data()
{
    QTest::addColumn<int>("batchSize");
    QTest::newRow("row by row") << 5;
    QTest::newRow("staged") << 300;
}

// A batch that fails part of the way must be rolled back as a whole, on both ways of writing.
void tst_DatabaseWrites::failedBatchLeavesTheTableAsItWas()
{
    QFETCH(int, batchSize);
    await(m_db->batchInsert(numbered("/data", 10)));
    const QByteArrayList before = m_probe->dumpFiles();
    // A fault the store cannot be talked into by its callers: another connection adds
    // a trigger that rejects one name.
    QCOMPARE(m_probe->exec("CREATE TRIGGER reject_bad BEFORE INSERT ON files "
                           "WHEN new.name = 'bad' BEGIN SELECT RAISE(ABORT, 'rejected'); END"),
             SQLITE_OK);

    QList<FileRecord> batch = numbered("/data", batchSize, 500); // replaces the ten rows
    // Good records stand on both sides of the bad one. With 5 it is at index 2, so row by row two
    // records are already written when the trigger fires, and they must be undone.
    batch.insert(batchSize / 2, record("/data/bad"));
    const std::optional<DatabaseError> error = test::errorOf(m_db->batchInsert(batch));
    QVERIFY(error);
    QCOMPARE(error->kind(), DatabaseError::Kind::stepFailed);
    // RAISE(ABORT) in a trigger is reported as a constraint failure.
    QCOMPARE(error->code(), SQLITE_CONSTRAINT);
    QCOMPARE(m_probe->dumpFiles(), before);
    QCOMPARE(m_probe->ftsIntegrityError(), QString());

    // The connection is usable afterwards, and a later batch goes in whole.
    batch.removeAt(batchSize / 2);
    await(m_db->batchInsert(batch));
    // With 5 records five of the ten rows are replaced and ten remain. With 300 the first ten are
    // replaced and 290 added.
    QCOMPARE(await(m_db->totalFileCount()), qint64{qMax(batchSize, 10)});
    QCOMPARE(m_probe->ftsIntegrityError(), QString());
}

void tst_DatabaseWrites::deleteByPathsDeletesExactlyThosePaths()
{
    await(m_db->batchInsert({record("/a"), record("/a/b"), record("/c")}));
    // An empty list is accepted and deletes nothing.
    await(m_db->deleteByPaths({}));
    // The row under /a stays, unlike with deletePaths, and a path that is not stored is no error.
    await(m_db->deleteByPaths({"/a", "/missing"}));
    QCOMPARE(m_probe->rows("SELECT path FROM files ORDER BY path"),
             (QList<QByteArrayList>{{"/a/b"}, {"/c"}}));
    QCOMPARE(m_probe->ftsIntegrityError(), QString());
}

void tst_DatabaseWrites::deletePathsTakesEverythingUnderAFolder_data()
{
    QTest::addColumn<QByteArrayList>("deleted");
    QTest::addColumn<QByteArrayList>("kept");
    // Paths that share the prefix without lying under the folder. Space, hyphen and dot sort just
    // before the slash and 0 just after it, so a range of paths with a wrong bound would take one
    // of them along. /h/A/x guards against ignoring case, and /h is the parent.
    const QByteArrayList neighbours = {"/h/a b",  "/h/a-b", "/h/a.txt", "/h/a0",
                                       "/h/ab/c", "/h/A/x", "/h"};
    // The byte ff sorts after all others, so the last path checks that the range under the folder
    // reaches to its very end.
    QTest::newRow("folder") << QByteArrayList{"/h/a", "/h/a/b", "/h/a/b/c", "/h/a/\xff"}
                            << neighbours;
    QTest::newRow("file without descendants")
        << QByteArrayList{"/h/a.txt"}
        << QByteArrayList{"/h/a",   "/h/a/b", "/h/a/b/c", "/h/a/\xff", "/h/a b",
                          "/h/a-b", "/h/a0",  "/h/ab/c",  "/h/A/x",    "/h"};
    // The third path begins with the deleted name but has another letter where the slash would be,
    // so it must stay.
    QTest::newRow("name that is not UTF-8") << QByteArrayList{"/h/\xe9t\xe9", "/h/\xe9t\xe9/x"}
                                            << QByteArrayList{"/h/\xe9t\xe9s", "/h"};
}

void tst_DatabaseWrites::deletePathsTakesEverythingUnderAFolder()
{
    QFETCH(QByteArrayList, deleted);
    QFETCH(QByteArrayList, kept);
    QList<FileRecord> records;
    for (const QByteArray& path : deleted + kept)
        records << record(path);
    await(m_db->batchInsert(records));

    // Only the first path is passed; the others in the list have to go because they lie under it.
    // /nowhere shows that a missing path does not disturb the rest.
    await(m_db->deletePaths({deleted.first(), "/nowhere"}));

    QByteArrayList remaining;
    for (const QByteArrayList& row : m_probe->rows("SELECT path FROM files"))
        remaining << row.first();
    // The query sets no order, so both lists are sorted by bytes before they are compared.
    std::sort(remaining.begin(), remaining.end());
    std::sort(kept.begin(), kept.end());
    QCOMPARE(remaining, kept);
    QCOMPARE(m_probe->ftsIntegrityError(), QString());
}

// A change batch deletes a thousand files at once (a rename of each, say). The full-text
// table writes a segment at the end of every statement that left something pending, and
// merging them into its large ones made such a batch take seconds on a large index.
void tst_DatabaseWrites::deletePathsOfManyFilesWritesFewFullTextSegments()
{
    QList<FileRecord> records = numbered("/h/many", 600);
    records += numbered("/h/folder", 3);
    records << record("/h/folder") << record("/h/kept.txt");
    await(m_db->batchInsert(records));
    // Every segment stays apart, so that the segments written can be counted.
    QCOMPARE(m_probe->exec("INSERT INTO files_fts(files_fts, rank) VALUES('automerge', 0);"
                           "INSERT INTO files_fts(files_fts, rank) VALUES('crisismerge', 100000)"),
             SQLITE_OK);
    // The index table of FTS5 lists the pages of each segment, so its distinct segment ids give
    // the number of segments.
    const QByteArray segments = "SELECT count(DISTINCT segid) FROM files_fts_idx";
    const int before = m_probe->value(segments).toInt();

    QByteArrayList doomed;
    // Each stored path is followed by one that was never stored, so hits and misses alternate
    // through the whole list of 1201 paths.
    for (int i = 0; i < 600; ++i)
        doomed << records.at(i).path << records.at(i).path + ".renamed";
    // Takes the three files under the folder with it, which leaves only /h/kept.txt.
    doomed << "/h/folder";
    await(m_db->deletePaths(doomed));

    QCOMPARE(m_probe->rows("SELECT path FROM files"), (QList<QByteArrayList>{{"/h/kept.txt"}}));
    QCOMPARE(m_probe->ftsIntegrityError(), QString());
    const int written = m_probe->value(segments).toInt() - before;
    // A few segments are allowed. One for each deleted file would come to about 600.
    QVERIFY2(written <= 8, qPrintable(QString::number(written)));
}

void tst_DatabaseWrites::clearAllEmptiesBothTablesAndIdsKeepGrowing()
{
    await(m_db->batchInsert(numbered("/x", 100)));
    const qint64 maxId = m_probe->value("SELECT max(id) FROM files").toLongLong();
    await(m_db->clearAll());
    QCOMPARE(await(m_db->totalFileCount()), qint64{0});
    // Goes through the full-text index itself, where entries left behind by the clearing would
    // still match.
    QCOMPARE(m_probe->value("SELECT count(*) FROM files_fts WHERE files_fts MATCH 'file'"),
             QByteArray("0"));
    QCOMPARE(m_probe->ftsIntegrityError(), QString());

    await(m_db->batchInsert(numbered("/x", 3)));
    // The paths are the same as before, but ids from before the clearing are not given out again.
    QVERIFY(m_probe->value("SELECT min(id) FROM files").toLongLong() > maxId);
    QCOMPARE(m_probe->value("SELECT count(*) FROM files_fts WHERE files_fts MATCH 'file'"),
             QByteArray("3"));
    // The triggers are back on: a delete reaches the full-text index again.
    await(m_db->deleteByPaths({"/x/file0.txt"}));
    QCOMPARE(m_probe->value("SELECT count(*) FROM files_fts WHERE files_fts MATCH 'file'"),
             QByteArray("2"));
    QCOMPARE(m_probe->ftsIntegrityError(), QString());
}

void tst_DatabaseWrites::bytesThatAreNotUtf8RoundTrip()
{
    // The byte e9 is Latin-1 and no valid UTF-8 when a space follows. The negative time lies a day
    // before the epoch, and the last argument is the largest 64-bit value.
    const FileRecord latin1 = record("/home/u/caf\xe9 menu.txt", 5, -86400, FileKind::file,
                                     std::numeric_limits<qint64>::max());
    // The bytes ff and fe never occur in UTF-8, and c3 begins a sequence that the dot breaks off.
    const FileRecord broken = record("/home/u/\xff\xfe\xc3.bin", 0, 7, FileKind::symlink, -1);
    const FileRecord folder = record("/home/u/\xe4\xb8\xad\xe6\x96\x87", 0, 9, FileKind::directory);
    await(m_db->batchInsert({latin1, broken, folder}));

    SearchQuery all;
    all.mode = SearchMode::empty();
    QList<FileRecord> read = await(m_db->search(all, 10, 0));
    QCOMPARE(read.size(), 3);
    // The expected records were never stored and have no id from the database, so the ids are
    // cleared before comparing. The order needs no sorting, as the empty mode returns rows as
    // inserted.
    for (FileRecord& r : read)
        r.id = 0;
    QCOMPARE(read, (QList<FileRecord>{latin1, broken, folder}));

    SearchQuery byName;
    // Three characters, just enough for a trigram, and all of them before the invalid byte.
    byName.mode = SearchMode::fts(QStringLiteral("caf"));
    const QList<FileRecord> found = await(m_db->search(byName, 10, 0));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().name, latin1.name);
    QCOMPARE(found.first().path, latin1.path);
    QCOMPARE(m_probe->ftsIntegrityError(), QString());

    // The paths are matched by their raw bytes. The integrity check below shows that the full-text
    // entries of such names are removed as well.
    await(m_db->deletePaths({broken.path, latin1.path}));
    QCOMPARE(await(m_db->totalFileCount()), qint64{1});
    QCOMPARE(m_probe->ftsIntegrityError(), QString());
}

void tst_DatabaseWrites::searchConnectionReadsWhatTheIndexConnectionCommitted()
{
    DatabaseManager searchConnection(m_path);
    SearchQuery query;
    query.mode = SearchMode::fts(QStringLiteral("report"));
    QCOMPARE(await(searchConnection.searchCount(query)), qint64{0});
    QFuture<void> write = m_db->batchInsert(numbered("/r", 50) << record("/r/report.pdf"));
    QFuture<qint64> count = searchConnection.searchCount(query); // may run before or after
    // Either answer is right while the write is under way: 0 before the commit, 1 after it. Any
    // other count or an error fails the test.
    QVERIFY(await(count) == 0 || count.result() == 1);
    await(write);
    // Once the write's future has finished, the other connection must see the row.
    QCOMPARE(await(searchConnection.searchCount(query)), qint64{1});
}

// One transaction may grow the write-ahead log past its limit; it does not leave it
// at that size for as long as no other write follows.
void tst_DatabaseWrites::aWriteLargerThanTheLogLimitLeavesASmallLog()
{
    const QByteArray folder = "/big/" + QByteArray(3000, 'x') + "/n";
    QList<FileRecord> records;
    for (int i = 0; i < 24000; ++i)
        records.append(record(folder + QByteArray::number(i)));
    await(m_db->batchInsert(records));
    QVERIFY(QFileInfo(m_path + "-wal").size() <= SchemaManager::kLogLimitBytes);
    QCOMPARE(m_probe->value("SELECT count(*) FROM files"), QByteArray("24000"));
    QCOMPARE(m_probe->ftsIntegrityError(), QString());
}

void tst_DatabaseWrites::destroyingWithQueuedWorkNeitherHangsNorLosesCommittedBatches()
{
    QList<QFuture<void>> writes;
    for (int i = 0; i < 20; ++i)
        writes << m_db->batchInsert(numbered("/q" + QByteArray::number(i), 500));
    m_db.reset(); // runs the batch under way, cancels the rest
    qint64 stored = 0;
    for (QFuture<void>& write : writes) {
        // Destroying the manager has to finish each future, whether run or cancelled, or code
        // waiting on one would hang.
        QVERIFY(write.isFinished());
        // A cancelled batch must have stored nothing and a finished one all of its 500 rows;
        // otherwise the sum differs from the count in the file.
        if (!write.isCanceled())
            stored += 500;
    }
    QCOMPARE(m_probe->value("SELECT count(*) FROM files").toLongLong(), stored);
    QCOMPARE(m_probe->ftsIntegrityError(), QString());
}

// The reconcile's read of the whole index and its deletions by id, over more ids than
// one statement takes.
void tst_DatabaseWrites::wholeRowsReadInChunksAndDeletedById()
{
    await(m_db->batchInsert(numbered("/w", 600)));
    QList<FileRecord> all;
    // Each read goes on after the last id of the one before, starting from 0. For 600 rows the
    // chunks hold 250, 250 and 100, and the short one ends the loop; a total divisible by 250
    // would take one more, empty read.
    for (qint64 after = 0;;) {
        const QList<FileRecord> chunk = await(m_db->recordChunk(after, 250));
        all += chunk;
        if (chunk.size() < 250)
            break;
        after = chunk.last().id;
    }
    QCOMPARE(all.size(), 600);
    QCOMPARE(all.first().path, QByteArray("/w/file0.txt"));
    QCOMPARE(all.first().name, QByteArray("file0.txt"));
    // Taking the last id as the next start works only if chunks come in ascending id order;
    // otherwise rows would be skipped or read twice.
    QVERIFY(std::is_sorted(all.begin(), all.end(),
                           [](const FileRecord& a, const FileRecord& b) { return a.id < b.id; }));

    QList<qint64> doomed;
    // Every second row from index 0 makes 300 ids, and the unknown one below brings the list to
    // 301.
    for (qsizetype i = 0; i < all.size(); i += 2)
        doomed.append(all.at(i).id);
    doomed.append(987654321); // gone already: no error
    await(m_db->deleteByIds(doomed));
    await(m_db->deleteByIds({}));
    QCOMPARE(await(m_db->totalFileCount()), qint64{300});
    // The row at index 0 is deleted, so the one at index 1 now has the smallest id.
    QCOMPARE(m_probe->value("SELECT min(id) FROM files").toLongLong(), all.at(1).id);
    QCOMPARE(m_probe->ftsIntegrityError(), QString());
}

namespace {

// What others read of a file: its rows with their ids, the id sequence, and every term
// occurrence of the full-text index.
QList<QByteArrayList> storedOf(const QString& path)
{
    SqliteProbe probe(path);
    QList<QByteArrayList> stored;
    for (const QByteArray& row : probe.dumpFiles())
        stored << QByteArrayList{row};
    stored += probe.rows("SELECT name, seq FROM sqlite_sequence");
    probe.exec("CREATE VIRTUAL TABLE temp.instances USING fts5vocab(main, files_fts, instance)");
    stored += probe.rows("SELECT term, doc, col, offset FROM temp.instances "
                         "ORDER BY term, doc, col, offset");
    stored << QByteArrayList{probe.ftsIntegrityError().toUtf8()};
    return stored;
}

} // namespace

void tst_DatabaseWrites::storeWithDeletionsLeavesWhatTheTwoWritesLeave_data()
{
    QTest::addColumn<int>("batchSize");
    QTest::addColumn<bool>("replacesADoomedRow"); // the records replace a row whose id is given
    QTest::newRow("row by row") << 4 << false;
    QTest::newRow("staged") << 300 << false;
    QTest::newRow("a doomed row replaced") << 40 << true;
}

// The end of a reconcile stores and deletes in one write: the file is the one that
// batchInsert and then deleteByIds leave.
void tst_DatabaseWrites::storeWithDeletionsLeavesWhatTheTwoWritesLeave()
{
    QFETCH(int, batchSize);
    QFETCH(bool, replacesADoomedRow);
    const QString twinPath = m_dir->filePath(QStringLiteral("twin.sqlite"));
    DatabaseManager twin(twinPath);
    QList<FileRecord> records = numbered("/new", batchSize, 7);
    records << record("/old/file3.txt", 99); // a changed row
    QList<qint64> ids;
    for (DatabaseManager* db : {m_db.get(), &twin}) {
        await(db->batchInsert(numbered("/old", 20)));
        await(db->deleteByPaths({"/old/file19.txt"})); // the sequence runs past the last row
    }
    const QHash<QByteArray, QByteArray> idOf = m_probe->idsByPath();
    for (auto it = idOf.cbegin(); it != idOf.cend(); ++it)
        if (it.key().endsWith("1.txt") || (replacesADoomedRow && it.key() == "/old/file3.txt"))
            ids << it.value().toLongLong();
    ids << 987654321; // gone already: no error
    QVERIFY(ids.size() >= 3);

    await(m_db->batchInsertThenDeleteByIds(records, ids));
    await(twin.batchInsert(records));
    await(twin.deleteByIds(ids));
    const QList<QByteArrayList> stored = storedOf(m_path);
    QCOMPARE(stored, storedOf(twinPath));
    QVERIFY(m_probe->idsByPath().contains("/old/file3.txt"));
    QVERIFY(!m_probe->idsByPath().contains("/old/file1.txt"));
    QCOMPARE(stored.last(), QByteArrayList{""});
}

// One transaction: a deletion that fails leaves the records unstored too.
void tst_DatabaseWrites::storeWithDeletionsIsAllOrNothing()
{
    await(m_db->batchInsert(numbered("/old", 10)));
    const QByteArrayList before = m_probe->dumpFiles();
    QCOMPARE(m_probe->exec("CREATE TRIGGER keep BEFORE DELETE ON files WHEN old.path = "
                           "'/old/file5.txt' BEGIN SELECT RAISE(ABORT, 'kept'); END"),
             SQLITE_OK);
    const QByteArray doomed = m_probe->idsByPath().value("/old/file5.txt");
    const std::optional<DatabaseError> error = test::errorOf(
        m_db->batchInsertThenDeleteByIds(numbered("/new", 50), {doomed.toLongLong()}));
    QVERIFY(error);
    QCOMPARE(error->code(), SQLITE_CONSTRAINT);
    QCOMPARE(m_probe->dumpFiles(), before);
    QCOMPARE(m_probe->ftsIntegrityError(), QString());
}

// The reconcile's scan of the whole index, on a read-only connection of its own, gives
// every row as the index connection's chunks read it: hostile names among them, after
// rows were replaced (new ids) and deleted, and with the count of rows first.
void tst_DatabaseWrites::scanOnAConnectionOfItsOwnReadsWhatTheChunksRead()
{
    await(m_db->batchInsert(test::hostileRecords()));
    await(m_db->batchInsert(numbered("/s", 300)));
    await(m_db->batchInsert(test::hostileRecords().mid(2, 4)));
    await(m_db->deleteByPaths({"/s/file7.txt", "/s/file8.txt"}));
    const auto lineOf = [](qint64 id, QByteArrayView path, qint64 size, qint64 mtime, FileKind kind,
                           qint64 inode) {
        return QByteArray::number(id) + '|' + path.toByteArray() + '|' + QByteArray::number(size) +
               '|' + QByteArray::number(mtime) + '|' + QByteArray::number(int(kind)) + '|' +
               QByteArray::number(inode);
    };
    QByteArrayList chunked;
    for (const FileRecord& r : await(m_db->recordChunk(0, 100000)))
        chunked << lineOf(r.id, r.path, r.size, r.mtime, r.kind, r.inode);

    const std::atomic<bool> stop = false;
    qint64 expected = -1;
    QByteArrayList scanned;
    scanIndexRows(
        m_path, stop, [&](qint64 rows) { expected = rows; },
        [&](const IndexRowView& r) {
            scanned << lineOf(r.id, r.path, r.size, r.mtime, r.kind, r.inode);
        });
    QCOMPARE(scanned, chunked);
    QCOMPARE(expected, qint64(chunked.size()));
    QVERIFY(chunked.size() > 300);
}

// A scan told to stop ends with the cancellation at its next row; a file that is no
// index, or none at all, is an error of the database. Nothing is written either way.
void tst_DatabaseWrites::scanEndsWithWhatStoppedIt_data()
{
    QTest::addColumn<QString>("file"); // "index", "not an index" or "missing"
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("cancelled"); // else a DatabaseError
    QTest::newRow("stopped") << "index" << true << true;
    QTest::newRow("not an index") << "not an index" << false << false;
    QTest::newRow("no file") << "missing" << false << false;
}

void tst_DatabaseWrites::scanEndsWithWhatStoppedIt()
{
    QFETCH(QString, file);
    QFETCH(bool, stop);
    QFETCH(bool, cancelled);
    await(m_db->batchInsert(numbered("/s", 50)));
    QString path = m_path;
    if (file == "not an index") {
        path = m_dir->filePath(QStringLiteral("text.sqlite"));
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        QVERIFY(text.write(QByteArray(8192, 'x')) == 8192);
    } else if (file == "missing") {
        path = m_dir->filePath(QStringLiteral("missing.sqlite"));
    }
    const QByteArrayList before = m_probe->dumpFiles();
    const std::atomic<bool> stopped = stop;
    int rows = 0;
    bool sawCancel = false;
    bool sawError = false;
    try {
        scanIndexRows(
            path, stopped, [](qint64) {}, [&](const IndexRowView&) { ++rows; });
    } catch (const OperationCancelled&) {
        sawCancel = true;
    } catch (const DatabaseError&) {
        sawError = true;
    }
    QCOMPARE(sawCancel, cancelled);
    QCOMPARE(sawError, !cancelled);
    QCOMPARE(rows, 0);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("missing.sqlite"))));
    QCOMPARE(m_probe->dumpFiles(), before);
}

QTEST_GUILESS_MAIN(tst_DatabaseWrites)
#include "tst_DatabaseWrites.moc"

// A job on the connection's thread that writes and reads through the connection: each
// operation has finished when it returns, since queued behind the job it would never run.
void tst_DatabaseWrites::operationsFromAJobOnTheConnectionRunInsideIt()
{
    std::promise<QList<bool>> seen;
    QVERIFY(m_db->post([&] {
        QList<bool> finished;
        QFuture<void> write = m_db->batchInsert(numbered("/a", 3));
        finished << write.isFinished();
        QFuture<qint64> count = m_db->totalFileCount();
        finished << (count.isFinished() && count.resultCount() == 1 && count.result() == 3);
        seen.set_value(finished);
    }));
    QCOMPARE(seen.get_future().get(), (QList<bool>{true, true}));
}
