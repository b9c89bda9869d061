#include "Core/Database/DatabaseManager.h"
#include "Core/Database/IndexBuild.h"
#include "Core/Database/IndexStore.h"
#include "Core/Support/FutureAwait.h"
#include "support/DatabaseTestSupport.h"
#include "support/HostileNames.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace zs;
using test::await;
using test::record;
using test::SqliteProbe;

namespace {

// One step of a rebuild as the index actor takes it: a walk batch, or a change that
// arrives between two batches.
struct Step {
    enum Kind { batch, remove } kind;
    QList<FileRecord> records;
    QByteArrayList paths;
};

// Walk batches of up to 10000 records in walk order, the hostile names among them, a
// path walked twice (a root listed twice) and changes in between: upserts of a few
// records, and a removal of a folder with what is under it.
QList<Step> rebuildSteps()
{
    QList<FileRecord> walked = test::hostileRecords();
    walked += test::mixedRecords(24000, 7);
    walked += test::hostileRecords().mid(0, 5); // walked twice: replaced under new ids
    QList<Step> steps;
    for (qsizetype from = 0; from < walked.size(); from += 10000) {
        steps.append({Step::batch, walked.mid(from, 10000), {}});
        if (from == 0) {
            steps.append({Step::batch,
                          {record("/changed/new.txt", 5, 6), record("/changed/gone/x.txt")},
                          {}});
            steps.append({Step::remove, {}, {walked.at(3).path, "/changed/gone"}});
            steps.append({Step::batch, walked.mid(100, 40), {}}); // modified: upserted again
        }
    }
    return steps;
}

// What the index held before the rebuild: rows, removals that moved the id sequence
// past the last row, and a second connection's set-up.
void fillBefore(const QString& path)
{
    DatabaseManager first(path);
    DatabaseManager second(path);
    await(first.batchInsert(test::mixedRecords(300, 3)));
    await(first.deleteByPaths({test::mixedRecords(300, 3).last().path}));
}

QByteArray digest(SqliteProbe& probe, const QByteArray& sql)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 rows = 0;
    for (const QByteArrayList& row : probe.rows(sql)) {
        for (const QByteArray& column : row)
            hash.addData(QByteArray::number(column.size()) + ':' + column);
        ++rows;
    }
    return QByteArray::number(rows) + ' ' + hash.result().toHex();
}

// Everything others read from the file.
struct Stored {
    QList<QByteArrayList> schema;
    QByteArrayList files;
    QList<QByteArrayList> sequence;
    QList<QByteArrayList> versions;
    QList<QByteArrayList> ftsConfig;
    QString ftsIntegrity;
    QByteArray ftsInstances;
    QByteArray journalMode;

    static Stored of(const QString& path)
    {
        SqliteProbe probe(path);
        Stored s;
        s.schema = probe.rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
        s.files = probe.dumpFiles();
        s.sequence = probe.rows("SELECT rowid, name, seq FROM sqlite_sequence ORDER BY rowid");
        s.versions = probe.rows("SELECT rowid, version FROM schema_version ORDER BY rowid");
        s.ftsConfig = probe.rows("SELECT k, v FROM files_fts_config ORDER BY k");
        s.ftsIntegrity = probe.ftsIntegrityError();
        probe.exec(
            "CREATE VIRTUAL TABLE temp.instances USING fts5vocab(main, files_fts, instance)");
        s.ftsInstances = digest(probe, "SELECT term, doc, col, offset FROM temp.instances "
                                       "ORDER BY term, doc, col, offset");
        s.journalMode = probe.value("PRAGMA journal_mode");
        return s;
    }
};

} // namespace

class tst_IndexBuild : public QObject {
    Q_OBJECT

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    void storesWhatUpsertsOnTheLiveFileStore_data();
    void storesWhatUpsertsOnTheLiveFileStore();
    void laterWritesLeaveTheBuiltFullTextIndex_data();
    void laterWritesLeaveTheBuiltFullTextIndex();
    void copiesInWhenAnotherConnectionHoldsTheFile();
    void abandonedBuildLeavesTheIndexAndNoFile();
    void runsOnTheWritersThreadAndStopsFromAnother();
    void onlyAFinishedFileIsBroughtIn();
    void handsTheHeapBackBetweenItsPhases();
    void freesTheReplacedFileAfterTheRename();
    void removesWhatACrashLeftBeside();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_IndexBuild::storesWhatUpsertsOnTheLiveFileStore_data()
{
    QTest::addColumn<qint64>("hashBytes");
    QTest::addColumn<bool>("automergeOff");
    QTest::addColumn<bool>("optimize");
    QTest::newRow("as the program builds") << qint64{64 << 20} << true << false;
    // Terms flushed often: many segments, merged as they come or all at the end.
    QTest::newRow("small hash, merging") << qint64{64 << 10} << false << false;
    QTest::newRow("small hash, optimized") << qint64{64 << 10} << true << true;
}

// The reference is today's path on a live file: clearAll, then every batch and change
// through the index connection. The build must leave the same file behind.
void tst_IndexBuild::storesWhatUpsertsOnTheLiveFileStore()
{
    QFETCH(qint64, hashBytes);
    QFETCH(bool, automergeOff);
    QFETCH(bool, optimize);
    const QList<Step> steps = rebuildSteps();

    const QString referencePath = m_dir->filePath("reference/index.sqlite");
    fillBefore(referencePath);
    {
        DatabaseManager live(referencePath);
        DatabaseManager search(referencePath);
        await(live.clearAll());
        for (const Step& step : steps) {
            if (step.kind == Step::batch)
                await(live.batchInsert(step.records));
            else
                await(live.deletePaths(step.paths));
        }
    }

    const QString livePath = m_dir->filePath("built/index.sqlite");
    fillBefore(livePath);
    {
        IndexStore store(livePath);
        DatabaseManager& live = *store.writer();
        DatabaseManager& search = *store.reader();
        const qint64 before = await(search.totalFileCount());
        const quint64 generation = search.openGeneration();
        IndexBuild::Options options;
        options.ftsHashBytes = hashBytes;
        options.ftsAutomergeOff = automergeOff;
        options.ftsOptimize = optimize;
        const std::shared_ptr<IndexBuild> build = store.freshFile(options);
        await(build->begin());
        for (const Step& step : steps) {
            if (step.kind == Step::batch)
                await(build->batchInsert(step.records));
            else
                await(build->deletePaths(step.paths));
            // The other connection reads the old index until the new one is in.
            QCOMPARE(await(search.totalFileCount()), before);
        }
        await(build->finish());
        QCOMPARE(await(search.totalFileCount()), before);
        await(store.bringIn(*build));
        QVERIFY(!QFileInfo::exists(build->freshPath()));
        QVERIFY(search.openGeneration() > generation);
        QCOMPARE(await(search.totalFileCount()), await(live.totalFileCount()));
        QVERIFY(await(search.totalFileCount()) != before);
        const QList<FileRecord> found = await(search.search(test::makeQuery("new.txt"), 10, 0));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().path, QByteArray("/changed/new.txt"));
    }

    const Stored reference = Stored::of(referencePath);
    const Stored built = Stored::of(livePath);
    QVERIFY(reference.files.size() > 20000);
    QCOMPARE(built.schema, reference.schema);
    QCOMPARE(built.files, reference.files);
    QCOMPARE(built.sequence, reference.sequence);
    QCOMPARE(built.versions, reference.versions);
    QCOMPARE(built.versions.size(), 4); // two set-ups before, two while it runs
    QCOMPARE(built.ftsConfig, reference.ftsConfig);
    QCOMPARE(reference.ftsIntegrity, QString());
    QCOMPARE(built.ftsIntegrity, QString());
    QCOMPARE(built.ftsInstances, reference.ftsInstances);
    QCOMPARE(built.journalMode, QByteArray("wal"));
    // Nothing of the build is left beside the index, and the closed index has no log.
    const QStringList left = QDir(QFileInfo(livePath).absolutePath()).entryList(QDir::Files);
    QCOMPARE(left, QStringList{"index.sqlite"});
}

void tst_IndexBuild::laterWritesLeaveTheBuiltFullTextIndex_data()
{
    QTest::addColumn<qint64>("hashBytes");
    QTest::newRow("as the program builds: one segment") << qint64{64 << 20};
    QTest::newRow("small hash: many segments") << qint64{64 << 10};
}

// The running program writes a segment of the full-text index with every statement
// that changes rows. Those must merge among themselves: were the build's large
// segments merged in with them, a few small changes after a rebuild would rewrite the
// whole index at once. The build's leaves are therefore still there, byte for byte,
// after many small writes, and the index still answers for every row. Nor does the
// fill itself merge what it wrote, however many segments it writes.
void tst_IndexBuild::laterWritesLeaveTheBuiltFullTextIndex()
{
    QFETCH(qint64, hashBytes);
    // Leaves and their b-tree pages have rowids from segment 1 page 0 on.
    constexpr char kLeavesSql[] =
        "SELECT id, block FROM files_fts_data WHERE id >= (1 << 37) ORDER BY id";
    const QString livePath = m_dir->filePath("index.sqlite");
    IndexStore store(livePath);
    DatabaseManager& live = *store.writer();
    IndexBuild::Options options;
    options.ftsHashBytes = hashBytes;
    const std::shared_ptr<IndexBuild> build = store.freshFile(options);
    await(build->begin());
    const QList<FileRecord> walked = test::hostileRecords() + test::mixedRecords(12000, 5);
    await(build->batchInsert(walked));
    await(build->finish());
    await(store.bringIn(*build));
    const QList<QByteArrayList> built = SqliteProbe(livePath).rows(kLeavesSql);
    QVERIFY(!built.isEmpty());
    // Nothing of the fill was merged and thrown away: the file has no free pages.
    QCOMPARE(SqliteProbe(livePath).value("PRAGMA freelist_count"), QByteArray("0"));

    for (int i = 0; i < 40; ++i) {
        await(live.batchInsert({record("/later/n" + QByteArray::number(i) + ".txt")}));
        await(live.deleteByPaths({walked.at(100 + i).path}));
    }

    SqliteProbe probe(livePath);
    const QList<QByteArrayList> after = probe.rows(kLeavesSql);
    for (const QByteArrayList& leaf : built)
        QVERIFY2(after.contains(leaf), leaf.first().constData());
    QVERIFY(after.size() > built.size());
    QCOMPARE(probe.ftsIntegrityError(), QString());
    QCOMPARE(await(live.searchCount(test::makeQuery("n39.txt"))), qint64{1});
    QCOMPARE(probe.value("SELECT count(*) FROM files_fts WHERE files_fts MATCH 'name:\"n39.txt\"'"),
             QByteArray("1"));
}

// A connection that is not one of the manager's keeps the file open: the rename would
// leave it reading the old file, so the new one is copied in, and it reads that.
void tst_IndexBuild::copiesInWhenAnotherConnectionHoldsTheFile()
{
    const QString livePath = m_dir->filePath("index.sqlite");
    IndexStore store(livePath);
    await(store.writer()->batchInsert({record("/old/a"), record("/old/b")}));
    SqliteProbe outsider(livePath);
    QCOMPARE(outsider.value("SELECT count(*) FROM files"), QByteArray("2"));

    const std::shared_ptr<IndexBuild> build = store.freshFile();
    await(build->begin());
    await(build->batchInsert(test::mixedRecords(500, 2)));
    await(build->finish());
    await(store.bringIn(*build));

    QVERIFY(!QFileInfo::exists(build->freshPath()));
    QCOMPARE(outsider.value("SELECT count(*) FROM files"), QByteArray("500"));
    QCOMPARE(outsider.ftsIntegrityError(), QString());
    QCOMPARE(outsider.value("SELECT min(id) FROM files"), QByteArray("3")); // ids go on
    // The copy went through the log, which is emptied after it.
    QCOMPARE(QFileInfo(livePath + "-wal").size(), 0);
}

// A build that is given up, or whose process ends half-way, never touched the index.
void tst_IndexBuild::abandonedBuildLeavesTheIndexAndNoFile()
{
    const QString livePath = m_dir->filePath("index.sqlite");
    IndexStore store(livePath);
    await(store.writer()->batchInsert({record("/old/a")}));
    {
        const std::shared_ptr<IndexBuild> build = store.freshFile();
        await(build->begin());
        await(build->batchInsert(test::mixedRecords(200, 4)));
        QVERIFY(QFileInfo::exists(build->freshPath()));
        await(build->abandon());
        QVERIFY(!QFileInfo::exists(build->freshPath()));
    }
    {
        const std::shared_ptr<IndexBuild> build = store.freshFile();
        await(build->begin());
        await(build->batchInsert(test::mixedRecords(200, 4)));
        build->setInterrupted(true);
        bool cancelled = false;
        try {
            awaitResult(build->finish());
        } catch (const OperationCancelled&) {
            cancelled = true;
        }
        QVERIFY(cancelled);
    } // destroyed unfinished
    QVERIFY(!QFileInfo::exists(IndexBuild::freshPathFor(livePath)));
    SqliteProbe probe(livePath);
    QCOMPARE(probe.dumpFiles(), QByteArrayList{"1|a|/old/a|0|0|0|0"});
    QCOMPARE(probe.ftsIntegrityError(), QString());
}

// The fresh file is written on the writer's thread, inside the writer's turn, and not on
// a thread of its own; shutdown stops a batch that runs there from another thread,
// without waiting for it.
void tst_IndexBuild::runsOnTheWritersThreadAndStopsFromAnother()
{
    const QString livePath = m_dir->filePath("index.sqlite");
    IndexStore store(livePath);
    await(store.writer()->batchInsert({record("/old/a")}));
    QThread* writerThread = nullptr;
    {
        std::promise<void> seen;
        QVERIFY(store.writer()->post([&] {
            writerThread = QThread::currentThread();
            seen.set_value();
        }));
        seen.get_future().wait();
    }

    std::mutex mutex;
    std::condition_variable changed;
    QThread* batchThread = nullptr;
    bool release = false;
    IndexBuild::Options options;
    options.beforeBatch = [&] {
        std::unique_lock lock(mutex);
        batchThread = QThread::currentThread();
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    std::shared_ptr<IndexBuild> build = store.freshFile(options);
    await(build->begin());
    QFuture<void> batch = build->batchInsert(test::mixedRecords(2000, 3));
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return batchThread != nullptr; });
    }
    build->setInterrupted(true); // while the batch holds the writer's thread
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    QVERIFY_THROWS_EXCEPTION(OperationCancelled, awaitResult(batch));
    QCOMPARE(batchThread, writerThread);
    build.reset();
    QVERIFY(!QFileInfo::exists(IndexBuild::freshPathFor(livePath)));
    QCOMPARE(await(store.reader()->totalFileCount()), qint64{1});
}

// A fresh file is brought in only once it is finished; before that the index stays as
// it was, and the build goes on.
void tst_IndexBuild::onlyAFinishedFileIsBroughtIn()
{
    const QString livePath = m_dir->filePath("index.sqlite");
    IndexStore store(livePath);
    await(store.writer()->batchInsert({record("/old/a")}));
    const std::shared_ptr<IndexBuild> build = store.freshFile();
    await(build->begin());
    await(build->batchInsert(test::mixedRecords(50, 2)));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, awaitResult(store.bringIn(*build)));
    QCOMPARE(await(store.reader()->totalFileCount()), qint64{1});
    QVERIFY(QFileInfo::exists(build->freshPath()));
    await(build->finish());
    await(store.bringIn(*build));
    QCOMPARE(await(store.reader()->totalFileCount()), qint64{50});
    QCOMPARE(SqliteProbe(livePath).ftsIntegrityError(), QString());
}

// The finish frees what each phase took before the next one takes its own: after the
// rows (the walk's records), after the index creation (its sorter and cached pages) and
// once the file is closed (the full-text terms), before it is made durable and brought in.
void tst_IndexBuild::handsTheHeapBackBetweenItsPhases()
{
    const QString livePath = m_dir->filePath("index.sqlite");
    IndexStore store(livePath);
    QStringList seen;
    IndexBuild::Options options;
    options.beforeBatch = [&] { seen.append("batch"); };
    options.handBackHeap = [&] { seen.append("heap"); };
    options.fsync = [&](int fd) {
        seen.append("sync");
        return ::fsync(fd);
    };
    const std::shared_ptr<IndexBuild> build = store.freshFile(options);
    await(build->begin());
    const QList<FileRecord> walked = test::mixedRecords(600, 2);
    await(build->batchInsert(walked.mid(0, 300)));
    await(build->batchInsert(walked.mid(300)));
    QCOMPARE(seen, QStringList({"batch", "batch"}));
    await(build->finish());
    QCOMPARE(seen, QStringList({"batch", "batch", "heap", "heap", "heap", "sync"}));
    await(store.bringIn(*build));
    QCOMPARE(await(store.reader()->totalFileCount()), qint64{600});
}

// The rename does not free the old file while the connections are closed: it keeps a
// second name through the rename, which goes afterwards.
void tst_IndexBuild::freesTheReplacedFileAfterTheRename()
{
    const QString livePath = m_dir->filePath("index.sqlite");
    const QString replacedPath = IndexBuild::replacedPathFor(livePath);
    std::optional<IndexStore> owned(std::in_place, livePath);
    IndexStore& store = *owned;
    await(store.writer()->batchInsert({record("/old/a")}));
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(livePath).constData(), &before), 0);
    bool kept = false;
    store.setRenameForTesting([&](const char* from, const char* to) {
        struct stat replaced {};
        kept = ::stat(QFile::encodeName(replacedPath).constData(), &replaced) == 0 &&
               replaced.st_ino == before.st_ino && replaced.st_nlink == 2;
        return ::rename(from, to);
    });
    for (int round = 0; round < 2; ++round) { // the second replaces the first's file
        const std::shared_ptr<IndexBuild> build = store.freshFile();
        await(build->begin());
        await(build->batchInsert(test::mixedRecords(100 + round, 2)));
        await(build->finish());
        kept = false;
        await(store.bringIn(*build));
        QVERIFY(kept);
        QCOMPARE(await(store.reader()->totalFileCount()), qint64{100 + round});
        QCOMPARE(::stat(QFile::encodeName(livePath).constData(), &before), 0);
    }
    owned.reset(); // waits for the last one to be freed
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"index.sqlite"});
    QCOMPARE(SqliteProbe(livePath).value("SELECT count(*) FROM files"), QByteArray("101"));
}

// What a crash can leave beside the index: a build's file with its side files, and the
// second name of a file that a bring-in replaced. The index itself stays.
void tst_IndexBuild::removesWhatACrashLeftBeside()
{
    const QString livePath = m_dir->filePath("index.sqlite");
    {
        IndexStore store(livePath);
        await(store.writer()->batchInsert({record("/old/a")}));
    }
    const QString fresh = IndexBuild::freshPathFor(livePath);
    for (const QString& left : {fresh, fresh + "-wal", fresh + "-shm", fresh + "-journal",
                                IndexBuild::replacedPathFor(livePath)}) {
        QFile file(left);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    IndexBuild::removeLeftover(livePath);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"index.sqlite"});
    QCOMPARE(SqliteProbe(livePath).dumpFiles(), QByteArrayList{"1|a|/old/a|0|0|0|0"});
}

QTEST_GUILESS_MAIN(tst_IndexBuild)
#include "tst_IndexBuild.moc"
