#include "Core/Database/DatabaseManager.h"
#include "Core/Index/DirectoryWalk.h"
#include "Core/Index/FileSystemScanner.h"
#include "Core/Index/IndexReconcileRun.h"
#include "support/DatabaseTestSupport.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <QTemporaryDir>
#include <QtTest>

using namespace zs;
using namespace std::chrono_literals;

namespace {

constexpr auto kGenerous = 20s;

IndexConfiguration noExclusions()
{
    IndexConfiguration config;
    config.skipPackageContents = false;
    return config;
}

QByteArrayList linesOf(const QList<FileRecord>& records)
{
    QByteArrayList lines;
    for (const FileRecord& r : records)
        lines << r.path + '|' + QByteArray::number(r.size) + '|' + QByteArray::number(r.mtime) +
                     '|' + QByteArray::number(int(r.kind)) + '|' + QByteArray::number(r.inode);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A read of the index that waits, once it has begun, until the test releases it or the
// read is told to stop; released, it reads the file, or fails when told to.
struct HeldRead {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool fail = false;
    std::atomic<bool> started = false;

    IndexReconcilerRead::Reader reader(const QString& dbPath)
    {
        return [this, dbPath](IndexReconciler& into, const std::atomic<bool>& stop) {
            started = true;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return released || stop.load(); });
                if (fail)
                    throw std::runtime_error("the read failed");
            }
            IndexReconcilerRead::ofFile(dbPath)(into, stop);
        };
    }
    void release(bool failing)
    {
        {
            std::lock_guard lock(mutex);
            released = true;
            fail = failing;
        }
        changed.notify_all();
    }
};

} // namespace

// A reconcile run driven as the index actor drives it, its turns on the index
// connection's thread, with the index's read held by the test and a walk whose stream
// the test can see: while the rows are still being read, the walk goes on only as far
// as its stream holds, nothing is written, and a stop ends both.
class tst_IndexReconcileRun : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_dbPath;
    std::unique_ptr<DatabaseManager> m_db;
    HeldRead m_read;
    std::shared_ptr<ScanStream::State> m_walk;
    std::mutex m_endMutex;
    std::optional<IndexReconcileRun::Outcome> m_outcome;
    std::shared_ptr<IndexReconcileRun> m_run;
    // Holds the actor in the first status write with walked records, when asked to.
    bool m_holdProgress = false;
    HeldRead m_progress; // `started` once held there

    IndexRules rules() const { return IndexRules({QFile::encodeName(m_root)}, noExclusions()); }

    // What a fresh walk records, and what the index holds, as sorted lines.
    QByteArrayList walked() const
    {
        QList<FileRecord> records;
        ScanStream stream = FileSystemScanner{}.scan(rules());
        while (std::optional<RecordBatch> batch = stream.next())
            records += *batch;
        return linesOf(records);
    }
    // Through a connection of its own: the index connection's thread may be held.
    QByteArrayList indexed() const
    {
        QList<FileRecord> records;
        for (const QByteArrayList& row :
             test::SqliteProbe(m_dbPath).rows("SELECT path, size, mtime, kind, inode FROM files")) {
            FileRecord r;
            r.path = row[0];
            r.size = row[1].toLongLong();
            r.mtime = row[2].toLongLong();
            r.kind = FileKind(row[3].toInt());
            r.inode = row[4].toLongLong();
            records << r;
        }
        return linesOf(records);
    }

    QHash<QByteArray, QByteArray> idsByPath() { return test::SqliteProbe(m_dbPath).idsByPath(); }

    // Starts a run on the connection's thread over the held read and a walk of one
    // record a batch.
    std::shared_ptr<IndexReconcileRun> startRun(ReconcileStoreLimits limits = {})
    {
        auto walk = [state = m_walk](const IndexRules& r) {
            startDirectoryWalk(state, r, 1, {});
            return ScanStream(state);
        };
        auto run = std::make_shared<IndexReconcileRun>(
            *m_db, IndexReconcilerRead::start(m_read.reader(m_dbPath)), walk, rules(),
            [db = m_db.get()](std::function<void()> job) { return db->post(std::move(job)); },
            [this](std::function<void(IndexStatus&)> edit) {
                IndexStatus status;
                edit(status);
                if (!m_holdProgress || status.processedFiles == 0 || m_progress.started)
                    return;
                m_progress.started = true;
                std::unique_lock lock(m_progress.mutex);
                m_progress.changed.wait(lock, [&] { return m_progress.released; });
            },
            [this](const IndexReconcileRun*, const IndexReconcileRun::Outcome& outcome) {
                std::lock_guard lock(m_endMutex);
                m_outcome = outcome;
            },
            limits);
        m_db->post([run] { run->start(); });
        m_run = run;
        return run;
    }

    bool hasEnded()
    {
        std::lock_guard lock(m_endMutex);
        return m_outcome.has_value();
    }

    // The read has begun and the walk waits for room, with its stream full.
    void waitUntilTheWalkIsHeld()
    {
        QTRY_VERIFY_WITH_TIMEOUT(m_read.started && m_walk->walkIsWaitingForRoom(),
                                 std::chrono::milliseconds(kGenerous).count());
        QCOMPARE(m_walk->waitingCount(), ScanStream::State::kCapacity);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_root = m_dir->filePath(QStringLiteral("tree"));
        m_dbPath = m_dir->filePath(QStringLiteral("index.sqlite"));
        for (int i = 0; i < 30; ++i)
            QVERIFY(test::writeFile(m_root + QStringLiteral("/d%1/f%2.txt").arg(i % 3).arg(i)));
        m_db = std::make_unique<DatabaseManager>(m_dbPath);
        ScanStream stream = FileSystemScanner{}.scan(rules());
        while (std::optional<RecordBatch> batch = stream.next())
            test::await(m_db->batchInsert(*batch));
        // What changes while the index is not looking: one file goes, one comes.
        QVERIFY(QFile::remove(m_root + QStringLiteral("/d0/f0.txt")));
        QVERIFY(test::writeFile(m_root + QStringLiteral("/d1/new.txt")));
        m_walk = std::make_shared<ScanStream::State>();
        m_outcome.reset();
        for (HeldRead* held : {&m_read, &m_progress}) {
            held->released = false;
            held->fail = false;
            held->started = false;
        }
        m_holdProgress = false;
    }
    void cleanup()
    {
        if (m_run) {
            // A test that failed early leaves its run behind.
            m_run->stopWalk();
            m_read.release(false);
            m_progress.release(false);
            QVERIFY(m_run->waitForWalkEnd(kGenerous));
            m_db->post([run = m_run] { run->cancel(); });
            m_run.reset();
        }
        m_db.reset();
        m_walk.reset();
        m_dir.reset();
    }

    // Until the index is read no batch is taken: the walk waits with its stream full,
    // and what it walked is compared once the rows are known.
    void theWalkWaitsWhileTheIndexIsRead()
    {
        const QHash<QByteArray, QByteArray> before = idsByPath();
        const std::shared_ptr<IndexReconcileRun> run = startRun();
        waitUntilTheWalkIsHeld();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(idsByPath(), before);

        m_read.release(false);
        QTRY_VERIFY_WITH_TIMEOUT(hasEnded(), std::chrono::milliseconds(kGenerous).count());
        QVERIFY(!m_outcome->cancelled);
        QVERIFY(!m_outcome->error);
        QCOMPARE(m_outcome->counts.added, 1);
        QCOMPARE(m_outcome->counts.removed, 1);
        QCOMPARE(indexed(), walked());
        // The files that did not change keep their rows.
        const QHash<QByteArray, QByteArray> after = idsByPath();
        for (int i = 1; i < 30; ++i) {
            const QByteArray path =
                QFile::encodeName(m_root + QStringLiteral("/d%1/f%2.txt").arg(i % 3).arg(i));
            QCOMPARE(after.value(path), before.value(path));
        }
    }

    // While the records to store reach their bound (the stores lag: here the actor is
    // held), no further batch is compared, and the walk waits with its stream full.
    void theComparisonWaitsWhileTheStoresLag()
    {
        for (int i = 0; i < 20; ++i)
            QVERIFY(test::writeFile(m_root + QStringLiteral("/d2/more%1.txt").arg(i)));
        const QByteArrayList before = indexed();
        m_holdProgress = true;
        m_read.release(false);
        startRun(ReconcileStoreLimits{2, 4});
        QTRY_VERIFY_WITH_TIMEOUT(m_progress.started && m_walk->walkIsWaitingForRoom(),
                                 std::chrono::milliseconds(kGenerous).count());
        QCOMPARE(m_walk->waitingCount(), ScanStream::State::kCapacity);
        QCOMPARE(indexed(), before);

        m_progress.release(false);
        QTRY_VERIFY_WITH_TIMEOUT(hasEnded(), std::chrono::milliseconds(kGenerous).count());
        QVERIFY(!m_outcome->error);
        QCOMPARE(m_outcome->counts.added, 21);
        QCOMPARE(indexed(), walked());
    }

    // The last records to store and the deletions are one write: when a deletion
    // fails, the last records are not stored either, and the index is as it was.
    void theLastStoreAndTheDeletionsAreOneWrite()
    {
        const QByteArrayList before = indexed();
        const QByteArray gone = QFile::encodeName(m_root + QStringLiteral("/d0/f0.txt"));
        QCOMPARE(test::SqliteProbe(m_dbPath).exec(
                     "CREATE TRIGGER keep BEFORE DELETE ON files WHEN old.path = '" + gone +
                     "' BEGIN SELECT RAISE(ABORT, 'kept'); END"),
                 SQLITE_OK);
        m_read.release(false);
        startRun();
        QTRY_VERIFY_WITH_TIMEOUT(hasEnded(), std::chrono::milliseconds(kGenerous).count());
        QVERIFY(m_outcome->error);
        QCOMPARE(indexed(), before);
    }

    // A stop while the rows are read and the walk is held (a shutdown), or a read that
    // fails, ends both the read and the walk, and the index is left as it was.
    void aStopOrAFailedReadEndsTheReadAndTheWalk_data()
    {
        QTest::addColumn<bool>("readFails"); // else the run is stopped
        QTest::newRow("stopped") << false;
        QTest::newRow("read failed") << true;
    }
    void aStopOrAFailedReadEndsTheReadAndTheWalk()
    {
        QFETCH(bool, readFails);
        const QByteArrayList before = indexed();
        const std::shared_ptr<IndexReconcileRun> run = startRun();
        waitUntilTheWalkIsHeld();
        if (QTest::currentTestFailed())
            return;
        if (readFails) {
            m_read.release(true);
        } else {
            run->stopWalk();
            m_read.changed.notify_all(); // the held read looks at its stop again
        }
        QVERIFY(run->waitForWalkEnd(kGenerous));
        if (!readFails)
            m_db->post([run] { run->cancel(); });
        QTRY_VERIFY_WITH_TIMEOUT(hasEnded(), std::chrono::milliseconds(kGenerous).count());
        QCOMPARE(m_outcome->cancelled, !readFails);
        QCOMPARE(bool(m_outcome->error), readFails);
        QCOMPARE(indexed(), before);
    }
};

QTEST_GUILESS_MAIN(tst_IndexReconcileRun)
#include "tst_IndexReconcileRun.moc"
