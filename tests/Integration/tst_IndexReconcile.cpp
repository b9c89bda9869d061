#include "Core/Index/FileIndexActor.h"
#include "Core/Index/FileSystemScanner.h"
#include "Platform/InotifyEventStream.h"
#include "support/DatabaseTestSupport.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <QDir>
#include <QTest>
#include <QTimer>

using namespace zs;
using State = IndexStatus::State;

namespace {

// Evaluates the future expression once, then lets the event loop run for up to 60 seconds until it
// has finished. The last processEvents() handles what was queued by the time it finished, such as
// status changes. A timeout returns from the function that holds the macro, so that function must
// return void.
#define SETTLE(future)                                                                             \
    do {                                                                                           \
        const auto settled_ = (future);                                                            \
        QTRY_VERIFY_WITH_TIMEOUT(settled_.isFinished(), 60000);                                    \
        QCoreApplication::processEvents();                                                         \
    } while (false)

QByteArray bytes(const QString& s)
{
    return QFile::encodeName(s);
}

// Both sides of a comparison go through here, so rows match only when all five fields do. The kind
// is written ahead of the size, unlike the parameter order: "/r/a", "1", "5", "0", "9" gives
// "/r/a|0|1|5|9".
QByteArray line(const QByteArray& path, const QByteArray& size, const QByteArray& mtime,
                const QByteArray& kind, const QByteArray& inode)
{
    return path + '|' + kind + '|' + size + '|' + mtime + '|' + inode;
}

// One run of the program's index: its own connection, settings, status and actor over
// the real change stream, started and stopped as the program does.
struct Run {
    // Declared ahead of the actor, which is handed pointers to this and to `status`: members are
    // destroyed in reverse order, so both outlive it.
    UserDefaults defaults;
    IndexStatusStore status;
    std::unique_ptr<FileIndexActor> actor;
    QList<IndexStatus> seen;

    Run(const QString& dbPath, const QString& settingsPath, qint64 batchSize)
        : defaults(settingsPath)
    {
        FileIndexActor::Options options;
        options.store = std::make_shared<IndexStore>(dbPath);
        options.defaults = &defaults;
        options.status = &status;
        options.batchSize = batchSize;
        options.latency = 0.05;
        options.streamFactory = inotifyFileEventStreamFactory();
        actor = std::make_unique<FileIndexActor>(std::move(options));
        QObject::connect(&status, &IndexStatusStore::changed,
                         [this](const IndexStatus& s) { seen.append(s); });
    }
    ~Run() { runIndexShutdown(*actor); }
};

} // namespace

// Changes made while the program was stopped, an interrupted first index and a lost
// write all end in an index that equals a fresh walk, on real trees with the real
// change stream; the index is never emptied for it.
class tst_IndexReconcile : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_root;
    QString m_dbPath;
    QString m_settingsPath;
    IndexConfiguration m_config;

    QString at(const QString& relative) const { return m_root + '/' + relative; }
    QString outside(const QString& relative) const
    {
        // Lies in the same temporary directory as the root, so a folder can be moved across the
        // border of the indexed tree with a plain rename.
        return m_tmp->filePath("outside/" + relative);
    }

    // Tests for the whole folders and not just the two files, because SQLite may keep journal
    // files beside the database. Used by walked() and indexed() alike, or the two lists could not
    // match.
    bool isOwn(const QByteArray& path) const
    {
        return pathIsWithin(path, bytes(QFileInfo(m_dbPath).absolutePath())) ||
               pathIsWithin(path, bytes(QFileInfo(m_settingsPath).absolutePath()));
    }

    // What a rebuild would store now, leaving out the program's own files, which change
    // by themselves.
    QByteArrayList walked()
    {
        // Scans with the same configuration as the actor, so that inclusions and exclusions apply
        // equally. Batches are drawn until next() returns nothing.
        FileSystemScanner scanner;
        ScanStream stream = scanner.scan({bytes(m_root)}, m_config);
        QByteArrayList out;
        while (std::optional<RecordBatch> batch = stream.next())
            for (const FileRecord& r : *batch)
                if (!isOwn(r.path))
                    out.append(line(r.path, QByteArray::number(r.size), QByteArray::number(r.mtime),
                                    QByteArray::number(qint64(r.kind)),
                                    QByteArray::number(r.inode)));
        // Sorted here and in indexed(), because neither the walk nor a SELECT without ORDER BY
        // promises an order.
        std::sort(out.begin(), out.end());
        return out;
    }

    QByteArrayList indexed()
    {
        // Read through a probe on the database path and not through the actor, so the comparison
        // sees what is really stored. The column order of the query matches the parameters of
        // line().
        test::SqliteProbe probe(m_dbPath);
        QByteArrayList out;
        for (const QByteArrayList& row :
             probe.rows("SELECT path, size, mtime, kind, inode FROM files"))
            if (!isOwn(row[0]))
                out.append(line(row[0], row[1], row[2], row[3], row[4]));
        std::sort(out.begin(), out.end());
        return out;
    }

    QHash<QByteArray, QByteArray> idsByPath() { return test::SqliteProbe(m_dbPath).idsByPath(); }

    // The default batch is far larger than the small trees; tests that need the work spread over
    // many turns pass 1, 50 or 100.
    std::unique_ptr<Run> newRun(qint64 batchSize = 10000)
    {
        return std::make_unique<Run>(m_dbPath, m_settingsPath, batchSize);
    }

    // The index start-up, and whatever it set off.
    void startAndSettle(Run& run)
    {
        // Has to live through the start-up it is handed to, hence the wait for both futures before
        // it goes out of scope.
        QObject context;
        SETTLE(runIndexStartup(*run.actor, m_config, &context));
        SETTLE(run.actor->settled());
    }

    void makeTree(const QStringList& files)
    {
        for (const QString& f : files)
            QVERIFY(test::writeFile(at(f), "x"));
    }

    // The root is "home" either way; only the place of the database and settings changes. Just the
    // root is created here, and m_config is left alone, so callers set includedPaths themselves.
    void useFolders(bool ownFoldersInside)
    {
        m_root = m_tmp->filePath("home");
        QDir().mkpath(m_root);
        const QString base = ownFoldersInside ? m_root : m_tmp->filePath("elsewhere");
        m_dbPath = base + "/.local/share/Zentrova Search/index.sqlite";
        m_settingsPath = base + "/.config/Zentrova Search/settings.ini";
    }

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_config = IndexConfiguration{};
        // Cleared so that no default exclusion can hide a part of the temporary tree.
        m_config.excludedPaths = {};
        useFolders(false);
        m_config.includedPaths = {m_root};
    }

    void cleanup() { m_tmp.reset(); }

    void offlineChangesReachTheIndex_data()
    {
        QTest::addColumn<bool>("ownFoldersInside");
        QTest::newRow("data and settings outside the indexed folder") << false;
        QTest::newRow("data and settings inside it") << true;
    }
    void offlineChangesReachTheIndex()
    {
        QFETCH(bool, ownFoldersInside);
        useFolders(ownFoldersInside);
        m_config.includedPaths = {m_root};
        makeTree({"keep/a.txt", "keep/b.txt", "delete-me.txt", "rename-me.txt", "grow.txt",
                  "moves/within/1.txt", "moves/within/deep/2.txt", "leaves/3.txt",
                  "leaves/sub/4.txt"});
        QVERIFY(test::writeFile(outside("arrives/5.txt")));
        QVERIFY(test::writeFile(outside("arrives/sub/6.txt")));

        {
            auto run = newRun();
            startAndSettle(*run); // the first start rebuilds the empty index
            QCOMPARE(indexed(), walked());
        }
        const QHash<QByteArray, QByteArray> before = idsByPath();

        // While stopped.
        QVERIFY(test::writeFile(at("new.txt"), "fresh"));
        QVERIFY(test::writeFile(at("keep/new-in-folder.txt")));
        QVERIFY(QFile::remove(at("delete-me.txt")));
        QVERIFY(QFile::rename(at("rename-me.txt"), at("renamed.txt")));
        QVERIFY(test::writeFile(at("grow.txt"), "much longer than before"));
        QVERIFY(QDir().rename(at("moves/within"), at("keep/moved")));
        QVERIFY(QDir().rename(at("leaves"), outside("left")));
        QVERIFY(QDir().rename(outside("arrives"), at("arrived")));

        auto run = newRun();
        startAndSettle(*run);
        // The last write's log goes back into the file once the start has settled; a
        // second wait is queued behind that.
        SETTLE(run->actor->settled());
        QCOMPARE(QFileInfo(m_dbPath + QStringLiteral("-wal")).size(), 0);
        const QByteArrayList expected = walked();
        QCOMPARE(indexed(), expected);
        for (const QByteArray& path :
             {bytes(at("new.txt")), bytes(at("renamed.txt")), bytes(at("keep/moved/deep/2.txt")),
              bytes(at("arrived/sub/6.txt"))})
            QVERIFY2(idsByPath().contains(path), path.constData());

        // Reconciled, not rebuilt: the rows that did not change keep their ids.
        const QHash<QByteArray, QByteArray> after = idsByPath();
        for (const char* same : {"keep/a.txt", "keep/b.txt"})
            QCOMPARE(after.value(bytes(at(same))), before.value(bytes(at(same))));
        QVERIFY(after.value(bytes(at("grow.txt"))) != before.value(bytes(at("grow.txt"))));
        // Indexing, with the walked count as progress, while it ran.
        bool progressed = false;
        for (const IndexStatus& s : std::as_const(run->seen))
            progressed = progressed || (s.state == State::indexing && s.processedFiles > 0);
        QVERIFY(progressed);
        QCOMPARE(run->status.value().state, State::idle);
        QVERIFY(!run->defaults.contains(FileIndexActor::kReconcileNeededKey));
        QCOMPARE(test::SqliteProbe(m_dbPath).ftsIntegrityError(), QString());

        // Still followed afterwards.
        QVERIFY(test::writeFile(at("after-start.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(idsByPath().contains(bytes(at("after-start.txt"))), 10000);
    }

    void interruptedFirstIndexIsCompleted()
    {
        QStringList files;
        // Spreads the files over d0 to d6 by remainder: number 9 becomes d2/file9.txt.
        for (int i = 0; i < 2000; ++i)
            files << QStringLiteral("d%1/file%2.txt").arg(i % 7).arg(i);
        makeTree(files);
        {
            auto run = newRun(1); // one record per turn, so that the stop finds it running
            QObject context;
            // The future is dropped on purpose: nothing waits for the end, and the wait below goes
            // on only until the first files are counted.
            runIndexStartup(*run->actor, m_config, &context);
            QTRY_VERIFY(run->status.value().processedFiles > 0);
            run->actor->shutdown(std::chrono::seconds(5));
            // The mark is in the settings on disk by the time the next Run is made on the same
            // path, which is how that Run learns of the unfinished work.
            QVERIFY(run->defaults.contains(FileIndexActor::kReconcileNeededKey));
        }
        // The rebuild wrote a file of its own, which went with it: the index is as it
        // was before, empty, and nothing is left beside it.
        QCOMPARE(indexed().size(), 0);
        QVERIFY(!QFileInfo::exists(IndexBuild::freshPathFor(m_dbPath)));

        // A start stopped before it is through keeps the mark.
        {
            auto run = newRun(1);
            QObject context;
            runIndexStartup(*run->actor, m_config, &context);
            // Stopped right after the start with no wait in between, so the start-up has had no
            // turn of the event loop in which to finish.
            run->actor->shutdown(std::chrono::seconds(5));
            QVERIFY(run->defaults.contains(FileIndexActor::kReconcileNeededKey));
        }

        auto run = newRun(50);
        startAndSettle(*run);
        QCOMPARE(indexed(), walked());
        QVERIFY(!run->defaults.contains(FileIndexActor::kReconcileNeededKey));
        // 2000 files and the 7 folders that hold them; the root itself is not counted.
        QCOMPARE(run->status.value().totalFiles, 2007);
    }

    void lostWriteIsRepaired()
    {
        makeTree({"a.txt", "b.txt"});
        auto run = newRun();
        startAndSettle(*run);
        QCOMPARE(indexed(), walked());

        // The disk refuses new rows for a while.
        test::SqliteProbe probe(m_dbPath);
        // Makes inserts fail while deletes still work, with the text SQLite uses for a full disk.
        // The trigger lives in the database, so it also hits the actor's own connection.
        QCOMPARE(probe.exec("CREATE TRIGGER refuse BEFORE INSERT ON files "
                            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"),
                 SQLITE_OK);
        for (int i = 0; i < 20; ++i)
            QVERIFY(test::writeFile(at(QStringLiteral("lost/%1.txt").arg(i))));
        // Waiting for the mark shows that a refused write was noticed before the trigger is
        // dropped.
        QTRY_VERIFY_WITH_TIMEOUT(run->defaults.contains(FileIndexActor::kReconcileNeededKey),
                                 10000);
        QVERIFY(!idsByPath().contains(bytes(at("lost/0.txt"))));

        // Writing works again: the next write that succeeds sets off a reconcile, which
        // brings back what was lost.
        QCOMPARE(probe.exec("DROP TRIGGER refuse"), SQLITE_OK);
        // A removal is the write that succeeds; the lost files are not touched again, so only a
        // reconcile can bring them in.
        QVERIFY(QFile::remove(at("a.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(idsByPath().contains(bytes(at("lost/19.txt"))), 10000);
        SETTLE(run->actor->settled());
        QCOMPARE(indexed(), walked());
        QVERIFY(!run->defaults.contains(FileIndexActor::kReconcileNeededKey));
    }

    void searchDuringReconcileFindsUnchangedFile()
    {
        QStringList files{"steady/keeper-report.txt"};
        // 100 files in each of 30 folders, whose names all hold "dat"; the one steady file is
        // found by "keeper" instead.
        for (int i = 0; i < 3000; ++i)
            files << QStringLiteral("bulk%1/old%2.dat").arg(i % 30).arg(i);
        makeTree(files);
        {
            auto run = newRun(100);
            startAndSettle(*run);
        }
        const qsizetype rowsBefore = idsByPath().size();
        // While stopped: a third of the tree goes, as much again arrives.
        for (int i = 0; i < 1000; ++i) {
            QVERIFY(QFile::remove(at(QStringLiteral("bulk%1/old%2.dat").arg(i % 30).arg(i))));
            QVERIFY(test::writeFile(at(QStringLiteral("fresh%1/new%2.dat").arg(i % 20).arg(i))));
        }

        // A manager of its own, so searches run beside the actor's writes and do not wait in its
        // queue.
        DatabaseManager search(m_dbPath);
        const SearchQuery query = test::makeQuery(QStringLiteral("keeper"));
        auto run = newRun(100);
        int searches = 0;
        int duringIndexing = 0;
        qint64 fewest = rowsBefore;
        QTimer poll;
        // Fires on each turn of the event loop, that is, from within the waits of
        // startAndSettle().
        poll.setInterval(0);
        connect(&poll, &QTimer::timeout, this, [&] {
            const QList<FileRecord> found = test::await(search.search(query, 10, 0));
            // A failure here returns from the lambda only, which is why the test asks
            // currentTestFailed() after polling.
            QCOMPARE(found.size(), 1);
            fewest = std::min(fewest, test::await(search.searchCount(test::makeQuery("dat"))));
            ++searches;
            if (run->status.value().state == State::indexing)
                ++duringIndexing;
        });
        poll.start();
        startAndSettle(*run);
        poll.stop();
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY2(duringIndexing > 0, qPrintable(QString::number(searches)));
        QCOMPARE(indexed(), walked());
        // Never fewer rows than the reconcile ends with: new rows come first.
        QVERIFY2(fewest >= 3000, qPrintable(QString::number(fewest)));
    }
};

// Provides a QCoreApplication without a display; the waits and timers above need its event loop.
QTEST_GUILESS_MAIN(tst_IndexReconcile)
#include "tst_IndexReconcile.moc"
