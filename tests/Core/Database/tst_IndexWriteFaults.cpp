#include "Core/Database/DatabaseManager.h"
#include "Core/Database/IndexBuild.h"
#include "Core/Database/IndexStore.h"
#include "support/DatabaseTestSupport.h"
#include "support/FaultyVfs.h"

#include <cerrno>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace zs;
using zs::test::FaultyVfs;
using zs::test::SqliteProbe;

namespace {

QList<FileRecord> numbered(const QByteArray& stem, int count, qint64 size)
{
    QList<FileRecord> records;
    for (int i = 0; i < count; ++i)
        records << test::record(stem + QByteArray::number(i), size, i);
    return records;
}

// Every row as "path|size", by path; and whether the file and its full-text index are
// whole.
QByteArrayList rowsOf(const QString& path, bool* whole)
{
    SqliteProbe probe(path);
    *whole = probe.value("PRAGMA integrity_check") == "ok" && probe.ftsIntegrityError().isEmpty();
    QByteArrayList out;
    for (const QByteArrayList& row : probe.rows("SELECT path, size FROM files ORDER BY path"))
        out << row.at(0) + '|' + row.at(1);
    return out;
}

bool failed(QFuture<void> future)
{
    try {
        future.waitForFinished();
    } catch (...) {
        return true;
    }
    return false;
}

// A live index of 5 rows and a rebuild of it that has stored 300 new ones.
struct Rebuilt {
    QTemporaryDir dir;
    QString live = dir.filePath("index.sqlite");
    IndexStore store{live};
    DatabaseManager& database = *store.writer();
    std::shared_ptr<IndexBuild> build = store.freshFile();
    QByteArrayList before;

    Rebuilt()
    {
        test::await(database.batchInsert(numbered("/a/old", 5, 1)));
        bool whole = false;
        before = rowsOf(live, &whole);
        test::await(build->begin());
        test::await(build->batchInsert(numbered("/a/new", 300, 2)));
    }
};

// The longest loop over one operation's write points: far more than any has.
constexpr int kMostPoints = 2000;

} // namespace

// One failure of the file system, put in turn at every write point of an operation: the
// index is then either as it was before the operation or as the operation leaves it,
// and never damaged.
class tst_IndexWriteFaults : public QObject {
    Q_OBJECT

private slots:
    // A batch alone, and a batch with deletions (the end of a reconcile) followed by the
    // copy of the log that its commit leaves.
    void batchIsAllOrNothing_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<unsigned>("points");
        QTest::addColumn<bool>("withDeletions");
        for (const bool withDeletions : {false, true}) {
            const char* const what = withDeletions ? ", with deletions" : "";
            QTest::addRow("full disk on a write%s", what)
                << SQLITE_FULL << unsigned(FaultyVfs::write) << withDeletions;
            QTest::addRow("I/O error on a write%s", what)
                << SQLITE_IOERR_WRITE << unsigned(FaultyVfs::write) << withDeletions;
            QTest::addRow("failed sync%s", what)
                << SQLITE_IOERR_FSYNC << unsigned(FaultyVfs::sync) << withDeletions;
            QTest::addRow("failed truncate%s", what)
                << SQLITE_IOERR_TRUNCATE << unsigned(FaultyVfs::truncate) << withDeletions;
        }
    }

    void batchIsAllOrNothing()
    {
        QFETCH(int, code);
        QFETCH(unsigned, points);
        QFETCH(bool, withDeletions);
        FaultyVfs vfs;
        QList<FileRecord> batch = numbered("/a/new", 200, 2);
        batch << test::record("/a/old0", 9);
        // The ten rows of /a/old40 to /a/old49, as the first rows had ids 1 to 50.
        QList<qint64> doomed;
        if (withDeletions)
            for (qint64 id = 41; id <= 50; ++id)
                doomed << id;
        const auto write = [&](DatabaseManager& database) {
            if (!withDeletions)
                return failed(database.batchInsert(batch));
            const bool lost = failed(database.batchInsertThenDeleteByIds(batch, doomed));
            // A failed copy loses nothing: the log stays beside the file.
            failed(database.checkpoint(std::chrono::milliseconds(0)));
            return lost;
        };
        int failures = 0;
        int nth = 1;
        for (; nth <= kMostPoints; ++nth) {
            QTemporaryDir dir;
            const QString path = dir.filePath("index.sqlite");
            QByteArrayList before;
            QByteArrayList after;
            bool whole = false;
            DatabaseManager database(path);
            test::await(database.batchInsert(numbered("/a/old", 50, 1)));
            before = rowsOf(path, &whole);

            vfs.arm(nth, code, points);
            const bool lost = write(database);
            const bool fired = vfs.fired();
            vfs.disarm();
            const QByteArrayList rows = rowsOf(path, &whole);
            QVERIFY2(whole, qPrintable(QStringLiteral("damaged by point %1").arg(nth)));
            if (lost) {
                ++failures;
                QCOMPARE(rows, before);
            }
            // The connection goes on: the same write now goes in.
            if (lost)
                QVERIFY(!write(database));
            after = rowsOf(path, &whole);
            QVERIFY(whole);
            QCOMPARE(after.size(), 250 - doomed.size());
            QVERIFY(after.contains("/a/old0|9"));
            QCOMPARE(after.contains("/a/old45|1"), !withDeletions);
            if (!fired)
                break;
        }
        QVERIFY(nth <= kMostPoints);
        if (points == FaultyVfs::write) // a commit in write-ahead-log mode need not sync
            QVERIFY(failures > 0);
    }

    // The build's end, a failure at each of its syncs in turn: either the build fails
    // and the live index stays as it was, or the file it brings in is whole.
    void buildEndIsAllOrNothing()
    {
        FaultyVfs vfs;
        int nth = 1;
        for (; nth <= kMostPoints; ++nth) {
            Rebuilt rebuilt;
            const QString& live = rebuilt.live;
            IndexBuild& build = *rebuilt.build;
            const QByteArrayList& before = rebuilt.before;
            bool whole = false;
            vfs.arm(nth, SQLITE_IOERR_FSYNC, FaultyVfs::sync);
            const bool lost = failed(build.finish());
            const bool fired = vfs.fired();
            vfs.disarm();
            if (lost) {
                test::await(build.abandon());
                QVERIFY(!QFileInfo::exists(IndexBuild::freshPathFor(live)));
                QCOMPARE(rowsOf(live, &whole), before);
            } else {
                test::await(rebuilt.store.bringIn(*rebuilt.build));
                QCOMPARE(rowsOf(live, &whole).size(), 300);
            }
            QVERIFY2(whole, qPrintable(QStringLiteral("damaged by sync %1").arg(nth)));
            if (!fired)
                break;
        }
        QVERIFY(nth > 1 && nth <= kMostPoints);
    }

    // The bring-in when the fresh file cannot be renamed in: it is copied in instead,
    // and a failure at each write of the copy in turn leaves the old index or the new.
    void failedRenameCopiesIn()
    {
        FaultyVfs vfs;
        int copies = 0;
        int nth = 1;
        for (; nth <= kMostPoints; ++nth) {
            Rebuilt rebuilt;
            const QString& live = rebuilt.live;
            IndexBuild& build = *rebuilt.build;
            rebuilt.store.setRenameForTesting([](const char*, const char*) {
                errno = EIO;
                return -1;
            });
            test::await(build.finish());
            bool whole = false;

            vfs.arm(nth, SQLITE_IOERR_WRITE, FaultyVfs::write);
            const bool lost = failed(rebuilt.store.bringIn(*rebuilt.build));
            const bool fired = vfs.fired();
            vfs.disarm();
            const QByteArrayList rows = rowsOf(live, &whole);
            QVERIFY2(whole, qPrintable(QStringLiteral("damaged by write %1").arg(nth)));
            if (lost)
                QCOMPARE(rows, rebuilt.before);
            else
                QCOMPARE(rows.size(), 300);
            copies += lost ? 0 : 1;
            if (!fired)
                break;
        }
        QVERIFY(nth > 1 && nth <= kMostPoints);
        QVERIFY(copies > 0);
    }
};

QTEST_GUILESS_MAIN(tst_IndexWriteFaults)
#include "tst_IndexWriteFaults.moc"
