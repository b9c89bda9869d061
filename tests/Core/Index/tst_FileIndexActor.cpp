#include "Core/Database/DatabaseError.h"
#include "Core/Index/FileIndexActor.h"
#include "Core/Support/ErrorDescription.h"
#include "Core/Support/FutureContinuation.h"
#include "support/DatabaseTestSupport.h"
#include "support/FakeFileEventStream.h"
#include "support/TestSupport.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <QTemporaryFile>
#include <QTest>
#include <thread>
#include <unistd.h>

using namespace zs;
using zs::test::FakeFileEventSource;
using zs::test::SqliteProbe;
using State = IndexStatus::State;

namespace {

// Captures what the process writes to standard output while it lives.
class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_file.open();
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    QString text()
    {
        std::fflush(stdout);
        QFile f(m_file.fileName());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

const test::Changed kCreated{FileEvent::created, FileEvent::file};
const test::Changed kRemoved{FileEvent::removed, FileEvent::file};
const test::Changed kRenamedFrom{FileEvent::renamedFrom, FileEvent::file};
const test::Changed kRenamedTo{FileEvent::renamedTo, FileEvent::file};
const test::Changed kModified{FileEvent::modified, FileEvent::file};

const QString kTriggering = QStringLiteral("[FSEvents] Triggering automatic full rebuild: ");
const QString kWhileIndexing = QStringLiteral(
    "[FSEvents] Full rescan requested while indexing; current rebuild will refresh the index.");

QByteArray bytes(const QString& s)
{
    return QFile::encodeName(s);
}

// Waits for a future of the actor without blocking the event loop, so the status writes
// it posted before it finished are applied too.
#define SETTLE(future)                                                                             \
    do {                                                                                           \
        const auto settled_ = (future);                                                            \
        QTRY_VERIFY_WITH_TIMEOUT(settled_.isFinished(), 30000);                                    \
        QCoreApplication::processEvents();                                                         \
    } while (false)

} // namespace

class tst_FileIndexActor : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<IndexStatusStore> m_status;
    std::unique_ptr<FakeFileEventSource> m_source;
    std::unique_ptr<FileIndexActor> m_actor;
    QList<IndexStatus> m_seen;
    QString m_root;
    IndexConfiguration m_config;

    QString dbPath() const { return m_tmp->filePath("data/index.sqlite"); }
    QString at(const QString& relative) const { return m_root + '/' + relative; }

    void makeActor(qint64 batchSize = 10, std::optional<QByteArrayList> ignored = QByteArrayList{},
                   IndexBuild::Options build = {})
    {
        FileIndexActor::Options options;
        options.build = std::move(build);
        options.store = std::make_shared<IndexStore>(dbPath());
        options.defaults = m_defaults.get();
        options.status = m_status.get();
        options.batchSize = batchSize;
        options.streamFactory = m_source->factory();
        options.ignoredFolders = ignored;
        m_actor = std::make_unique<FileIndexActor>(std::move(options));
    }

    QByteArrayList indexedPaths()
    {
        SqliteProbe probe(dbPath());
        QByteArrayList out;
        for (const QByteArrayList& row : probe.rows("SELECT path FROM files ORDER BY path"))
            out.append(row.at(0));
        return out;
    }

    QByteArrayList relativeIndexedPaths()
    {
        QByteArrayList out;
        for (const QByteArray& p : indexedPaths())
            out.append(p.startsWith(bytes(m_root) + '/') ? p.mid(m_root.size() + 1) : p);
        return out;
    }

    void makeFiles(int count, const QString& folder = QStringLiteral("f"))
    {
        for (int i = 0; i < count; ++i)
            QVERIFY(test::writeFile(at(QStringLiteral("%1/file%2.txt").arg(folder).arg(i))));
    }

    bool deliver(const QStringList& relative, const QList<test::Changed>& changes)
    {
        QByteArrayList paths;
        for (const QString& r : relative)
            paths.append(r.startsWith('/') ? bytes(r) : bytes(at(r)));
        return m_source->deliver(FakeFileEventSource::batch(paths, changes));
    }

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_root = m_tmp->filePath("root");
        QDir().mkpath(m_root);
        m_defaults = std::make_unique<UserDefaults>(m_tmp->filePath("config/settings.ini"));
        m_status = std::make_unique<IndexStatusStore>();
        m_source = std::make_unique<FakeFileEventSource>();
        m_seen.clear();
        connect(m_status.get(), &IndexStatusStore::changed, this,
                [this](const IndexStatus& s) { m_seen.append(s); });
        m_config = IndexConfiguration{};
        m_config.includedPaths = {m_root};
        m_config.excludedPaths = {};
    }

    void cleanup()
    {
        m_actor.reset();
        m_source.reset();
        m_status.reset();
        m_defaults.reset();
        m_tmp.reset();
    }

    void firstAndSecondRebuild()
    {
        makeFiles(24); // the folder and 24 files: batches of 10, 10 and 5
        makeActor();

        SETTLE(m_actor->rebuildIndex(m_config));
        SETTLE(m_actor->settled());
        QList<qint64> processed;
        for (const IndexStatus& s : std::as_const(m_seen)) {
            if (s.state == State::idle)
                break; // the rebuild's end; the reconcile that follows is tested elsewhere
            if (s.state == State::indexing) {
                QCOMPARE(s.totalFiles, 0); // no count before the first rebuild ends
                QVERIFY(!s.lastIndexDate);
                processed.append(s.processedFiles);
            }
        }
        QCOMPARE(processed, (QList<qint64>{0, 10, 20, 25}));
        IndexStatus done = m_status->value();
        QCOMPARE(done.state, State::idle);
        QCOMPARE(done.totalFiles, 25);
        QCOMPARE(done.processedFiles, 25);
        QVERIFY(done.lastIndexDate);
        QCOMPARE(indexedPaths().size(), 25);

        // The second: the previous counts and date show until its batches arrive.
        makeFiles(4, QStringLiteral("g"));
        m_seen.clear();
        SETTLE(m_actor->rebuildIndex(m_config));
        SETTLE(m_actor->settled());
        QCOMPARE(m_seen.first().state, State::indexing);
        QCOMPARE(m_seen.first().totalFiles, 25);
        QCOMPARE(m_seen.first().processedFiles, 25);
        QCOMPARE(m_seen.first().lastIndexDate, done.lastIndexDate);
        QCOMPARE(m_seen.at(1).processedFiles, 10);
        QCOMPARE(m_seen.at(1).totalFiles, 25);
        QCOMPARE(m_status->value().totalFiles, 30);
        QCOMPARE(m_status->value().state, State::idle);
        QVERIFY(*m_status->value().lastIndexDate >= *done.lastIndexDate);
    }

    void newerRebuildReplacesRunningOne()
    {
        makeFiles(30, QStringLiteral("a"));
        makeFiles(3, QStringLiteral("b"));
        makeActor();
        IndexConfiguration second = m_config;
        second.includedPaths = {at("b")};

        QFuture<void> first = m_actor->rebuildIndex(m_config);
        QFuture<void> replacing = m_actor->rebuildIndex(second);
        SETTLE(replacing);
        SETTLE(first);
        SETTLE(m_actor->settled());
        QVERIFY(!FutureOutcome<void>::of(first).error); // cancelled, not failed
        QCOMPARE(relativeIndexedPaths(),
                 (QByteArrayList{"b/file0.txt", "b/file1.txt", "b/file2.txt"}));
        // idle once when the first stops, then indexing with the second's batch.
        QStringList states;
        for (const IndexStatus& s : std::as_const(m_seen))
            states << (s.state == State::idle ? "idle" : "indexing");
        QCOMPARE(states.last(), "idle");
        QVERIFY2(states.join(' ').contains("idle indexing"), qPrintable(states.join(' ')));
        QCOMPARE(m_status->value().totalFiles, 3);
    }

    // A rebuild that fails leaves the index it was to replace as it was, and no file of
    // its own: here its fresh file cannot be made.
    void failedRebuildKeepsTheOldIndex()
    {
        makeFiles(24);
        makeActor();
        test::await(m_actor->sharedDatabase().batchInsert({test::record("/old/a")}));
        const QString fresh = IndexBuild::freshPathFor(dbPath());
        QVERIFY(QDir().mkpath(fresh));
        QFuture<void> rebuild = m_actor->rebuildIndex(m_config);
        SETTLE(rebuild);
        const auto error = test::errorOf(rebuild);
        QVERIFY(error);
        QCOMPARE(m_status->value().state, State::error);
        QCOMPARE(m_status->value().errorMessage, error->description());
        QCOMPARE(indexedPaths(), QByteArrayList{"/old/a"});
        QVERIFY(QFileInfo(fresh).isDir()); // not ours: left alone
        // Monitoring was not restarted by the failed rebuild.
        QVERIFY(m_source->made().isEmpty());
    }

    // A fresh file that cannot be made durable at the build's end is not brought in:
    // the error reaches the status and the old index stays.
    void failedSyncAtTheBuildsEndKeepsTheOldIndex()
    {
        makeFiles(24);
        IndexBuild::Options build;
        build.fsync = [](int) {
            errno = EIO;
            return -1;
        };
        makeActor(10, QByteArrayList{}, build);
        test::await(m_actor->sharedDatabase().batchInsert({test::record("/old/a")}));
        QFuture<void> rebuild = m_actor->rebuildIndex(m_config);
        SETTLE(rebuild);
        const auto error = test::errorOf(rebuild);
        QVERIFY(error);
        QCOMPARE(error->code(), SQLITE_IOERR_FSYNC);
        QCOMPARE(m_status->value().state, State::error);
        QCOMPARE(m_status->value().errorMessage, error->description());
        QCOMPARE(indexedPaths(), QByteArrayList{"/old/a"});
        QVERIFY(!QFileInfo::exists(IndexBuild::freshPathFor(dbPath())));
    }

    // While the rebuild writes its own file, searches read the old index, and changes
    // go to the new file, in their place among the walk's batches; afterwards both
    // connections read the new index, and no log is left at shutdown.
    void changesAndSearchesDuringARebuild()
    {
        makeFiles(30);
        std::mutex mutex;
        std::condition_variable released;
        std::atomic<bool> holding = false;
        bool release = false;
        IndexBuild::Options build;
        build.beforeBatch = [&] {
            std::unique_lock lock(mutex);
            if (holding.exchange(true))
                return;
            released.wait(lock, [&] { return release; });
        };
        makeActor(10, QByteArrayList{}, build);
        SETTLE(m_actor->startMonitoring(m_config));
        test::await(m_actor->sharedDatabase().batchInsert({test::record("/old/a")}));
        DatabaseManager search(dbPath());

        QFuture<void> rebuild = m_actor->rebuildIndex(m_config);
        QTRY_VERIFY(holding.load()); // its first batch waits
        QCOMPARE(test::await(search.totalFileCount()), 1);
        QVERIFY(test::writeFile(at("f/new.txt")));
        QVERIFY(QFile::remove(at("f/file3.txt")));
        // Queued on the actor by the time deliver() returns: the stream posts onto it.
        QVERIFY(deliver({"f/new.txt", "f/file3.txt"}, {kCreated, kRemoved}));
        QCOMPARE(m_source->delivered(), 0);
        QCOMPARE(test::await(search.totalFileCount()), 1);
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        SETTLE(rebuild);
        QVERIFY(!FutureOutcome<void>::of(rebuild).error);

        QCOMPARE(test::await(search.totalFileCount()), 31); // the folder and its 30 files
        const QByteArrayList paths = relativeIndexedPaths();
        QVERIFY(paths.contains("f/new.txt"));
        QVERIFY(!paths.contains("f/file3.txt"));
        QVERIFY(!paths.contains("/old/a"));
        // Stored by the rebuild right after its first batch, not added later by the
        // reconcile that follows it.
        SqliteProbe probe(dbPath());
        const qint64 newId =
            probe.value("SELECT id FROM files WHERE path = ?", {bytes(at("f/new.txt"))})
                .toLongLong();
        QVERIFY2(newId < probe.value("SELECT max(id) FROM files").toLongLong(),
                 qPrintable(QString::number(newId)));
        QCOMPARE(probe.ftsIntegrityError(), QString());

        SETTLE(m_actor->settled());
        m_actor->shutdown();
        const QFileInfo log(dbPath() + "-wal");
        QVERIFY2(!log.exists() || log.size() == 0, qPrintable(QString::number(log.size())));
        QVERIFY(!QFileInfo::exists(IndexBuild::freshPathFor(dbPath())));
    }

    // A change batch applied while a rebuild or a reconcile runs leaves the status
    // indexing; only the run's end makes it idle. The actor is held while the batch is
    // delivered, so that it lands between the run's turns.
    void changesDuringARunKeepItIndexing_data()
    {
        QTest::addColumn<bool>("rebuild");
        QTest::addColumn<QString>("states"); // in order, repeats folded
        // The rebuild is followed by the reconcile that catches what changed unseen.
        QTest::newRow("rebuild") << true << "indexing idle indexing idle";
        // The start of monitoring over rows reconciles; its first write is the watches'.
        QTest::newRow("reconcile") << false << "idle indexing idle";
    }
    void changesDuringARunKeepItIndexing()
    {
        QFETCH(bool, rebuild);
        QFETCH(QString, states);
        makeFiles(30);
        makeActor();
        std::mutex mutex;
        std::condition_variable released;
        std::atomic<bool> holding = false;
        bool release = false;
        const auto hold = [&] {
            std::unique_lock lock(mutex);
            holding = true;
            released.wait(lock, [&] { return release; });
        };

        QFuture<void> run;
        if (rebuild) {
            SETTLE(m_actor->startMonitoring(m_config));
            m_seen.clear();
            run = m_actor->rebuildIndex(m_config);
        } else {
            test::await(m_actor->sharedDatabase().batchInsert({test::record("/old/a")}));
            run = m_actor->startMonitoring(m_config);
        }
        QVERIFY(m_actor->sharedDatabase().post(hold));
        QTRY_VERIFY(holding.load());
        QVERIFY(test::writeFile(at("f/new.txt")));
        QVERIFY(deliver({"f/new.txt"}, {kCreated}));
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        SETTLE(run);
        SETTLE(m_actor->settled());

        QStringList seen;
        for (const IndexStatus& s : std::as_const(m_seen)) {
            static const char* const names[] = {"idle", "indexing", "paused", "error"};
            const QString state = QString::fromLatin1(names[int(s.state)]);
            if (seen.isEmpty() || seen.last() != state)
                seen << state;
        }
        QCOMPARE(seen.join(' '), states);
        QCOMPARE(m_status->value().state, State::idle);
        QCOMPARE(m_status->value().totalFiles, 32); // the folder, its 30 files and the new one
        QVERIFY(relativeIndexedPaths().contains("f/new.txt"));
    }

    // What a build cut short by a crash leaves beside the index is removed when the
    // index connection is made; the index itself is as it was.
    void leftoverOfACrashedBuildIsRemoved()
    {
        makeActor();
        test::await(m_actor->sharedDatabase().batchInsert({test::record("/old/a")}));
        m_actor.reset();
        const QString fresh = IndexBuild::freshPathFor(dbPath());
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(fresh).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db,
                              "PRAGMA journal_mode=OFF; CREATE TABLE files(x); "
                              "INSERT INTO files VALUES (1)",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        QVERIFY(test::writeFile(fresh + "-journal"));

        makeActor();
        QVERIFY(!QFileInfo::exists(fresh));
        QVERIFY(!QFileInfo::exists(fresh + "-journal"));
        QCOMPARE(indexedPaths(), QByteArrayList{"/old/a"});
        QCOMPARE(SqliteProbe(dbPath()).ftsIntegrityError(), QString());
    }

    void eventBatches_data()
    {
        QTest::addColumn<QStringList>("before"); // files on disk at the rebuild
        QTest::addColumn<QStringList>("change"); // then: "+x" create, "-x" delete, "a>b" rename
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QList<test::Changed>>("changes");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("statusTouched");

        QTest::newRow("removals only")
            << QStringList{"a", "b", "c"} << QStringList{"-a", "-b"} << QStringList{"a", "b"}
            << QList<test::Changed>{kRemoved, kRemoved} << QStringList{"c"} << false;
        QTest::newRow("created and gone before applied")
            << QStringList{"a"} << QStringList{} << QStringList{"ghost"}
            << QList<test::Changed>{kCreated} << QStringList{"a"} << false;
        QTest::newRow("created then removed, coalesced")
            << QStringList{"a"} << QStringList{} << QStringList{"ghost"}
            << QList<test::Changed>{kCreated | kRemoved} << QStringList{"a"} << false;
        QTest::newRow("rename, old path then new")
            << QStringList{"a", "b"} << QStringList{"a>z"} << QStringList{"a", "z"}
            << QList<test::Changed>{kRenamedFrom, kRenamedTo} << QStringList{"b", "z"} << true;
        QTest::newRow("create and modify; last item decides")
            << QStringList{"a"} << QStringList{"+n", "+m"} << QStringList{"n", "m", "a"}
            << QList<test::Changed>{kCreated, kModified, kModified} << QStringList{"a", "m", "n"}
            << true;
    }
    void eventBatches()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, change);
        QFETCH(QStringList, events);
        QFETCH(QList<test::Changed>, changes);
        QFETCH(QStringList, expected);
        QFETCH(bool, statusTouched);

        for (const QString& f : before)
            QVERIFY(test::writeFile(at(f)));
        makeActor();
        SETTLE(m_actor->rebuildIndex(m_config));
        SETTLE(m_actor->settled());
        for (const QString& c : change) {
            if (c.startsWith('+'))
                QVERIFY(test::writeFile(at(c.mid(1))));
            else if (c.startsWith('-'))
                QVERIFY(QFile::remove(at(c.mid(1))));
            else
                QVERIFY(QFile::rename(at(c.section('>', 0, 0)), at(c.section('>', 1))));
        }
        const qsizetype statusWrites = m_seen.size();
        QVERIFY(deliver(events, changes));

        QByteArrayList want;
        for (const QString& e : expected)
            want.append(bytes(e));
        QTRY_COMPARE(relativeIndexedPaths(), want);
        // The handler has finished once the batch after it is through.
        QVERIFY(deliver({"sync-marker"}, {kRemoved}));
        QTRY_COMPARE(m_source->delivered(), 2);
        SETTLE(m_actor->stopMonitoring());
        QCOMPARE(m_seen.size() > statusWrites, statusTouched);
        if (statusTouched) {
            QCOMPARE(m_status->value().state, State::idle);
            QCOMPARE(m_status->value().totalFiles, expected.size());
        } else {
            QCOMPARE(m_status->value().totalFiles, before.size()); // the old count stays
        }
    }

    void incrementalFollowsTheWalkRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("excluded folder") << "excluded/x.txt";
        QTest::newRow("hidden file") << ".secret";
        QTest::newRow("under a hidden folder") << ".cache/blob";
        QTest::newRow("link") << "link";
        QTest::newRow("inside a package") << "Tool.app/Contents/bin";
    }
    void incrementalFollowsTheWalkRules()
    {
        QFETCH(QString, path);
        m_config.excludedPaths = {at("excluded")};
        m_config.skipHiddenFiles = true;
        m_config.skipSymlinks = true;
        m_config.skipPackageContents = true;
        QVERIFY(test::writeFile(at("keep.txt")));
        QVERIFY(test::writeFile(at("Tool.app/Contents/bin")));
        QVERIFY(QFile::link(at("keep.txt"), at("link")));
        makeActor();
        SETTLE(m_actor->rebuildIndex(m_config));
        QCOMPARE(relativeIndexedPaths(), (QByteArrayList{"Tool.app", "keep.txt"}));

        // A row the path should not have is taken out; a new one is not added.
        QVERIFY(test::writeFile(at(path)));
        QVERIFY(test::writeFile(at("new.txt")));
        m_actor->sharedDatabase().batchInsert({test::record(bytes(at(path)))}).waitForFinished();
        QVERIFY(deliver({path, "new.txt"}, {kModified, kCreated}));
        QTRY_COMPARE(relativeIndexedPaths(), (QByteArrayList{"Tool.app", "keep.txt", "new.txt"}));
    }

    void ownFilesAreIgnored()
    {
        // The program's data and settings live under the watched folder.
        m_root = m_tmp->path();
        m_config.includedPaths = {m_root};
        makeActor(10, std::nullopt);
        SETTLE(m_actor->startMonitoring(m_config));
        QVERIFY(test::writeFile(at("note.txt")));
        QVERIFY(deliver({"data/index.sqlite-wal", "config/settings.ini", "config/settings.ini.lock",
                         "note.txt"},
                        {kModified, kModified, kCreated, kCreated}));
        QTRY_COMPARE(relativeIndexedPaths(), QByteArrayList{"note.txt"});
    }

    void removedFolderTakesItsContents()
    {
        for (const char* f : {"A/x", "A/sub/y", "AB/z", "B"})
            QVERIFY(test::writeFile(at(f)));
        makeActor();
        SETTLE(m_actor->rebuildIndex(m_config));
        QCOMPARE(indexedPaths().size(), 7);
        QVERIFY(QDir(at("A")).removeRecursively());
        QVERIFY(deliver({"A"}, {{FileEvent::removed, FileEvent::folder}}));
        QTRY_COMPARE(relativeIndexedPaths(), (QByteArrayList{"AB", "AB/z", "B"}));
    }

    void rootEventsAreNotApplied()
    {
        QVERIFY(test::writeFile(at("a")));
        makeActor();
        SETTLE(m_actor->rebuildIndex(m_config));
        QVERIFY(deliver(
            {m_root, "b"},
            {{FileEvent::attributesChanged | FileEvent::removed, FileEvent::folder}, kCreated}));
        QVERIFY(test::writeFile(at("b")));
        QVERIFY(deliver({"b"}, {kCreated}));
        QTRY_COMPARE(relativeIndexedPaths(), (QByteArrayList{"a", "b"}));
    }

    void lastEventIdentifier_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<quint64>("since");
        QTest::newRow("absent") << QVariant() << quint64(kFileEventSinceNow);
        QTest::newRow("zero") << QVariant::fromValue(quint64(0)) << quint64(kFileEventSinceNow);
        QTest::newRow("stored") << QVariant::fromValue(quint64(42)) << quint64(42);
        QTest::newRow("not a number")
            << QVariant(QStringLiteral("x")) << quint64(kFileEventSinceNow);
    }
    void lastEventIdentifier()
    {
        QFETCH(QVariant, stored);
        QFETCH(quint64, since);
        if (stored.isValid())
            m_defaults->setValue(FileIndexActor::kLastEventIdKey, stored);
        makeActor();
        SETTLE(m_actor->startMonitoring(m_config));
        QCOMPARE(m_source->made().size(), 1);
        QCOMPARE(m_source->made().last().sinceWhen, since);

        // Each accepted batch stores its highest identifier.
        QVERIFY(m_source->deliver(FakeFileEventSource::batch({bytes(at("x"))}, {kCreated}, {77})));
        QTRY_COMPARE(m_defaults->unsignedInteger(FileIndexActor::kLastEventIdKey), quint64(77));

        // A rebuild removes it. The monitor that followed the rebuild goes on over the
        // index it brought in.
        SETTLE(m_actor->rebuildIndex(m_config));
        QVERIFY(!m_defaults->contains(FileIndexActor::kLastEventIdKey));
        QCOMPARE(m_source->made().size(), 1);
        QCOMPARE(m_source->running(), 1);
        // One that watches other folders is replaced; with no batch during the rebuild,
        // the new one begins from now.
        QVERIFY(QDir().mkpath(at("other")));
        IndexConfiguration other = m_config;
        other.includedPaths = {at("other")};
        SETTLE(m_actor->rebuildIndex(other));
        QVERIFY(!m_defaults->contains(FileIndexActor::kLastEventIdKey));
        QCOMPARE(m_source->made().size(), 2);
        QCOMPARE(m_source->made().last().sinceWhen, kFileEventSinceNow);
        QCOMPARE(m_source->made().last().paths, QByteArrayList{bytes(at("other"))});
        QCOMPARE(m_source->running(), 1); // the old monitor was replaced
    }

    // The stream's count of folders left unwatched by the watch limit reaches the
    // status, and a new monitor starts from none.
    void watchShortfallReachesTheStatus()
    {
        makeActor();
        SETTLE(m_actor->startMonitoring(m_config));
        QCOMPARE(m_source->made().size(), 1);
        const auto tell = m_source->made().last().onWatchShortfall;
        QVERIFY(tell);
        tell(WatchShortfall{12, 8192});
        QTRY_COMPARE(m_status->value().unwatchedFolders, qint64(12));
        QCOMPARE(m_status->value().watchLimit, qint64(8192));
        SETTLE(m_actor->startMonitoring(m_config));
        QTRY_COMPARE(m_status->value().unwatchedFolders, qint64(0));
    }

    // Saving the identifier rewrites the settings file: at most once per interval
    // while changes arrive, and what is left when monitoring stops.
    void eventIdentifierIsSavedSparingly()
    {
        auto now = std::make_shared<std::atomic<int>>(0); // seconds
        FileIndexActor::Options options;
        options.store = std::make_shared<IndexStore>(dbPath());
        options.defaults = m_defaults.get();
        options.status = m_status.get();
        options.streamFactory = m_source->factory();
        options.ignoredFolders = QByteArrayList{};
        options.clock = [now] {
            return std::chrono::steady_clock::time_point(std::chrono::seconds(now->load()));
        };
        m_actor = std::make_unique<FileIndexActor>(std::move(options));
        SETTLE(m_actor->startMonitoring(m_config));
        const QString key = FileIndexActor::kLastEventIdKey;
        // A file made for real and its event; returns once the actor has applied it.
        const auto change = [this](const QString& name, FileEventId id) {
            QVERIFY(test::writeFile(at(name)));
            QVERIFY(
                m_source->deliver(FakeFileEventSource::batch({bytes(at(name))}, {kCreated}, {id})));
            QTRY_VERIFY(relativeIndexedPaths().contains(bytes(name)));
        };

        change("a", 10); // the first is saved at once
        QCOMPARE(m_defaults->unsignedInteger(key), quint64(10));
        *now = 2;
        change("b", 11); // too soon
        QCOMPARE(m_defaults->unsignedInteger(key), quint64(10));
        *now = 6;
        change("c", 12);
        QCOMPARE(m_defaults->unsignedInteger(key), quint64(12));
        *now = 7;
        change("d", 13);
        QCOMPARE(m_defaults->unsignedInteger(key), quint64(12));
        SETTLE(m_actor->stopMonitoring());
        QCOMPARE(m_defaults->unsignedInteger(key), quint64(13));
    }

    void rescanRequests()
    {
        makeFiles(3);
        makeActor();
        SETTLE(m_actor->startMonitoring(m_config));
        StdoutCapture out;
        const QStringList kernel{"."};
        const QList<test::Changed> dropped{{FileEvent::overflow}};

        // Pending: hold the index's write lock so the automatic rebuild waits in its
        // first step; the second request arrives while it is pending.
        auto probe = std::make_unique<SqliteProbe>(dbPath());
        QCOMPARE(probe->exec("BEGIN IMMEDIATE"), SQLITE_OK);
        QVERIFY(deliver(kernel, dropped));
        QVERIFY(deliver(kernel, {{FileEvent::deliveryDropped}}));
        QTRY_COMPARE(m_source->delivered(), 2);
        QCOMPARE(probe->exec("COMMIT"), SQLITE_OK);
        QTRY_VERIFY(m_status->value().lastIndexDate.has_value());
        QCOMPARE(indexedPaths().size(), 4);
        QCOMPARE(out.text(), kTriggering + "FSEvents kernel queue dropped events\n");

        // While a rebuild of the caller runs: only the line.
        QCOMPARE(probe->exec("BEGIN IMMEDIATE"), SQLITE_OK);
        QFuture<void> manual = m_actor->rebuildIndex(m_config);
        QVERIFY(deliver(kernel, {{FileEvent::rootChanged}}));
        QTRY_COMPARE(m_source->delivered(), 3);
        QCOMPARE(probe->exec("COMMIT"), SQLITE_OK);
        SETTLE(manual);
        SETTLE(m_actor->settled());
        QTRY_COMPARE(out.text().count('\n'), 2);
        QVERIFY(out.text().endsWith(kWhileIndexing + '\n'));

        // After the last rebuild ended, with rows to keep: a reconcile, with the
        // configuration of the last start of monitoring.
        makeFiles(2, QStringLiteral("later"));
        QTest::ignoreMessage(
            QtInfoMsg, "Reconciled the index with the folders: 3 added, 0 removed, 0 changed");
        QVERIFY(deliver(kernel, {{FileEvent::rescanNeeded}}));
        QTRY_COMPARE(m_source->delivered(), 4);
        SETTLE(m_actor->settled());
        QCOMPARE(indexedPaths().size(), 7);
        QCOMPARE(out.text().count('\n'), 2); // the reconcile's line is a diagnostic
        probe.reset();
    }

    void failedAutomaticRebuildIsPrinted()
    {
        makeActor();
        SETTLE(m_actor->startMonitoring(m_config));
        QVERIFY(QDir().mkpath(IndexBuild::freshPathFor(dbPath()))); // its file cannot be made
        StdoutCapture out;
        QVERIFY(deliver({"."}, {{FileEvent::overflow}}));
        QTRY_COMPARE(m_status->value().state, State::error);
        QTRY_VERIFY(out.text().contains("[FSEvents] Automatic rebuild failed: "));
    }

    void failedIncrementalUpdateIsPrinted()
    {
        QVERIFY(test::writeFile(at("a")));
        makeActor();
        SETTLE(m_actor->rebuildIndex(m_config));
        SETTLE(m_actor->settled()); // the reconcile after the rebuild has written its status
        const IndexStatus before = m_status->value();
        SqliteProbe(dbPath()).exec("DROP TABLE files");
        StdoutCapture out;
        QVERIFY(deliver({"a"}, {kModified}));
        QTRY_VERIFY(out.text().startsWith("[FSEvents] Incremental update error: "));
        QCOMPARE(m_status->value(), before); // the status is not touched
    }

    void shutdownDuringRebuild()
    {
        makeFiles(2000);
        makeActor(1);
        SETTLE(m_actor->startMonitoring(m_config));
        QFuture<void> rebuild = m_actor->rebuildIndex(m_config);
        QTRY_VERIFY(m_status->value().processedFiles > 0);
        m_actor->shutdown(std::chrono::seconds(5));
        QVERIFY(rebuild.isFinished());
        QCOMPARE(m_source->running(), 0);
        // Nothing runs any more; calls after it end at once.
        QFuture<void> late = m_actor->rebuildIndex(m_config);
        SETTLE(late);
        m_actor.reset();
        // The old index (empty) or, had the rebuild been through, the new one; never a
        // part of it, and no file of the rebuild left.
        const qsizetype indexed = indexedPaths().size();
        QVERIFY2(indexed == 0 || indexed == 2001, qPrintable(QString::number(indexed)));
        QVERIFY(!QFileInfo::exists(IndexBuild::freshPathFor(dbPath())));
    }

    // Shutdown does not wait for a bring-in that waits for a lock: another connection
    // on the file (not one of ours) makes the rebuild copy its file in, and that
    // connection holds the write lock. The index stays as it was.
    void shutdownDuringTheBringIn()
    {
        QVERIFY(test::writeFile(at("walked.txt")));
        makeActor();
        test::await(m_actor->sharedDatabase().batchInsert({test::record("/old/a")}));
        SqliteProbe lock(dbPath());
        QCOMPARE(lock.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        QFuture<void> rebuild = m_actor->rebuildIndex(m_config);
        QTRY_COMPARE(m_status->value().processedFiles, 1); // the bring-in is under way

        std::atomic<bool> shutDown = false;
        std::thread stopper([&] {
            m_actor->shutdown();
            shutDown = true;
        });
        // Well before the lock's wait of 5 s would run out.
        QTRY_VERIFY_WITH_TIMEOUT(shutDown.load(), 2500);
        stopper.join();
        QCOMPARE(lock.exec("COMMIT"), SQLITE_OK);
        QVERIFY(rebuild.isFinished());
        QCOMPARE(indexedPaths(), QByteArrayList{"/old/a"});
        QVERIFY(!QFileInfo::exists(IndexBuild::freshPathFor(dbPath())));
    }

    void shutdownWhileWatchesArePlaced()
    {
        makeActor();
        m_source->setSlowStart(true);
        QFuture<void> start = m_actor->startMonitoring(m_config);
        QTRY_VERIFY(m_source->starting());
        m_actor->shutdown(); // does not wait for the start to finish by itself
        QVERIFY(start.isFinished());
        QCOMPARE(m_source->running(), 0);
    }

    void startup_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<bool>("rebuilds");
        QTest::newRow("empty") << "empty" << true;
        QTest::newRow("filled") << "filled" << true;       // reconciled
        QTest::newRow("cannot count") << "broken" << true; // replaced by a whole file
    }
    void startup()
    {
        QFETCH(QString, index);
        QFETCH(bool, rebuilds);
        makeFiles(5);
        makeActor();
        if (index == "filled")
            m_actor->sharedDatabase().batchInsert({test::record("/elsewhere/x")}).waitForFinished();
        if (index == "broken")
            SqliteProbe(dbPath()).exec("DROP TABLE files");

        QObject context;
        QFuture<void> done = runIndexStartup(*m_actor, m_config, &context);
        SETTLE(done);
        QCOMPARE(m_source->running(), 1);
        bool indexed = false;
        for (const IndexStatus& s : std::as_const(m_seen))
            indexed = indexed || s.state == State::indexing;
        QCOMPARE(indexed, rebuilds);
        SETTLE(m_actor->settled());
        QCOMPARE(m_status->value().totalFiles, 6);
        QCOMPARE(m_status->value().state, State::idle);

        runIndexShutdown(*m_actor);
        QCOMPARE(m_source->running(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_FileIndexActor)
#include "tst_FileIndexActor.moc"
