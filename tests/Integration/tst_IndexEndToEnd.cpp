#include "Core/Index/FileIndexActor.h"
#include "Core/Index/FileSystemScanner.h"
#include "Platform/InotifyEventStream.h"
#include "support/DatabaseTestSupport.h"
#include "support/MessageCapture.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <sys/inotify.h>
#include <unistd.h>

using namespace zs;

namespace {

// What the index should hold for a record: folders' times are left out, since adding
// an entry changes a folder's time without any event for the folder itself.
QByteArray line(const QByteArray& path, qint64 size, qint64 mtime, FileKind kind)
{
    return path + '|' + QByteArray::number(qint64(kind)) + '|' + QByteArray::number(size) + '|' +
           (kind == FileKind::directory ? QByteArray() : QByteArray::number(mtime));
}

} // namespace

// A real tree, the real change stream: changes made on disk reach the index, and the
// index ends as a fresh walk of the tree would record it.
class tst_IndexEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_root;
    IndexConfiguration m_config;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<IndexStatusStore> m_status;
    std::unique_ptr<FileIndexActor> m_actor;
    QByteArray m_dataPath; // the index file
    InotifyHooks m_hooks;  // for the next makeActor()
    IndexBuild::Options m_build;

    QString at(const QString& relative) const { return m_root + '/' + relative; }
    QString outside(const QString& relative) const
    {
        return m_tmp->filePath("outside/" + relative);
    }

    void makeActor(double latency = 0.05, qint64 batchSize = 10000,
                   const QString& dataFolder = QString())
    {
        FileIndexActor::Options options;
        const QString db =
            (dataFolder.isEmpty() ? m_tmp->filePath("data") : dataFolder) + "/index.sqlite";
        m_dataPath = QFile::encodeName(db);
        options.store = std::make_shared<IndexStore>(db);
        options.defaults = m_defaults.get();
        options.status = m_status.get();
        options.latency = latency;
        options.batchSize = batchSize;
        options.streamFactory = inotifyFileEventStreamFactory(m_hooks);
        options.build = m_build;
        m_actor = std::make_unique<FileIndexActor>(std::move(options));
    }

    QByteArrayList walked()
    {
        FileSystemScanner scanner;
        ScanStream stream = scanner.scan({QFile::encodeName(m_root)}, m_config);
        QByteArrayList out;
        while (std::optional<RecordBatch> batch = stream.next())
            for (const FileRecord& r : *batch)
                out.append(line(r.path, r.size, r.mtime, r.kind));
        std::sort(out.begin(), out.end());
        return out;
    }

    QByteArrayList indexed()
    {
        test::SqliteProbe probe(QFile::decodeName(m_dataPath));
        QByteArrayList out;
        for (const QByteArrayList& row :
             probe.rows("SELECT path, size, mtime, kind FROM files ORDER BY path"))
            out.append(line(row[0], row[1].toLongLong(), row[2].toLongLong(),
                            FileKind(row[3].toLongLong())));
        std::sort(out.begin(), out.end());
        return out;
    }

    // What the program's workers have written (bytes and write calls), the threads
    // that ended included: the process's count less the main thread's, whose event loop
    // writes to wake itself up while the test waits.
    static QList<qint64> writeCounters()
    {
        const auto read = [](const QString& file) {
            QFile io(file);
            QList<qint64> counts{0, 0};
            if (!io.open(QIODevice::ReadOnly))
                return counts;
            for (const QByteArray& row : io.readAll().split('\n')) {
                if (row.startsWith("wchar:"))
                    counts[0] = row.mid(6).trimmed().toLongLong();
                else if (row.startsWith("syscw:"))
                    counts[1] = row.mid(6).trimmed().toLongLong();
            }
            return counts;
        };
        const QList<qint64> all = read("/proc/self/io");
        const QList<qint64> main = read(QStringLiteral("/proc/self/task/%1/io").arg(::getpid()));
        return {all[0] - main[0], all[1] - main[1]};
    }

    int indexedPathsNamed(const QByteArray& name)
    {
        test::SqliteProbe probe(QFile::decodeName(m_dataPath));
        return probe.value("SELECT COUNT(*) FROM files WHERE name = ?", {name}).toInt();
    }

    // Waits until the index holds what a fresh walk finds; on failure names the rows
    // that differ.
    bool agreesWithAWalk(int timeoutMs = 15000)
    {
        const QByteArrayList expected = walked();
        QByteArrayList got;
        const bool same = QTest::qWaitFor(
            [&] {
                got = indexed();
                return got == expected;
            },
            timeoutMs);
        if (!same) {
            for (const QByteArray& row : std::as_const(got))
                if (!expected.contains(row))
                    qWarning("only in the index: %s", row.constData());
            for (const QByteArray& row : expected)
                if (!got.contains(row))
                    qWarning("only in the walk: %s", row.constData());
        }
        return same;
    }

    // Rebuilds, then waits until monitoring is seen to run: a change made now shows up.
    void rebuildAndFollow()
    {
        QFuture<void> rebuild = m_actor->rebuildIndex(m_config);
        QTRY_VERIFY_WITH_TIMEOUT(rebuild.isFinished(), 30000);
        QCOMPARE(indexed(), walked());
        QVERIFY(test::writeFile(at("canary")));
        QTRY_VERIFY_WITH_TIMEOUT(indexed().size() == walked().size(), 10000);
    }

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_root = m_tmp->filePath("root");
        QVERIFY(QDir().mkpath(m_root));
        QVERIFY(QDir().mkpath(outside({})));
        m_config = IndexConfiguration{};
        m_config.includedPaths = {m_root};
        m_config.excludedPaths = {};
        m_defaults = std::make_unique<UserDefaults>(m_tmp->filePath("config/settings.ini"));
        m_status = std::make_unique<IndexStatusStore>();
        m_hooks = {};
        m_build = {};
    }

    void cleanup()
    {
        if (m_actor)
            m_actor->shutdown();
        m_actor.reset();
        m_status.reset();
        m_defaults.reset();
        // Unreadable entries left by a test would stop the clean-up.
        if (m_tmp)
            QProcess::execute("chmod", {"-R", "u+rwx", m_tmp->path()});
        m_tmp.reset();
    }

    void changesReachTheIndex()
    {
        for (const char* f :
             {"keep/a.txt", "keep/b.txt", "within/x/1.txt", "within/2.txt", "out/3.txt",
              "out/deep/4.txt", "gone/5.txt", "plain.txt", "rename-me.txt", "closed.txt"})
            QVERIFY(test::writeFile(at(f)));
        QVERIFY(test::writeFile(outside("in/6.txt")));
        QVERIFY(test::writeFile(outside("in/sub/7.txt")));
        makeActor();
        rebuildAndFollow();

        QVERIFY(test::writeFile(at("new.txt"), "fresh"));
        QVERIFY(test::writeFile(at("plain.txt"), "longer contents"));
        QVERIFY(QFile::rename(at("rename-me.txt"), at("renamed.txt")));
        QVERIFY(QFile::remove(at("keep/b.txt")));
        QVERIFY(QDir(at("gone")).removeRecursively());
        QVERIFY(QDir().rename(at("within"), at("keep/moved")));
        QVERIFY(QDir().rename(at("out"), outside("out")));
        QVERIFY(QDir().rename(outside("in"), at("in")));
        QVERIFY(QDir().mkpath(at("made/at/once")));
        QVERIFY(test::writeFile(at("made/at/once/8.txt")));
        QVERIFY(test::writeFile(at("in/sub/9.txt"))); // written into a folder moved in
        // The walk leaves out what it cannot read, a dangling link among it.
        QVERIFY(QFile::link(at("no-such-target"), at("dangling")));
        QVERIFY(QFile::link(at("plain.txt"), at("live-link")));
        QVERIFY(QFile::setPermissions(at("closed.txt"), QFileDevice::WriteOwner));

        const QByteArrayList expected = walked();
        if (::geteuid() != 0)
            QVERIFY(!expected.contains(
                line(QFile::encodeName(at("closed.txt")), 0, 0, FileKind::file)));
        QTRY_COMPARE_WITH_TIMEOUT(indexed(), expected, 15000);
    }

    // A folder put in place of another at its own path, within one batch of events:
    // the old contents must not stay as rows below the new folder.
    void replacedFolderLeavesNoGhosts_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("moved out, made anew") << "out";
        QTest::newRow("renamed, made anew") << "rename";
        QTest::newRow("swapped") << "swap";
    }
    void replacedFolderLeavesNoGhosts()
    {
        QFETCH(QString, how);
        for (int i = 0; i < 20; ++i) {
            QVERIFY(test::writeFile(at(QStringLiteral("A/f%1").arg(i))));
            QVERIFY(test::writeFile(at(QStringLiteral("A.new/g%1").arg(i))));
        }
        // Long enough that every change below lands in one batch.
        makeActor(0.5);
        rebuildAndFollow();

        // A change that opens a batch, which the others then join.
        QVERIFY(test::writeFile(at("opener")));
        if (how == "out") {
            QVERIFY(QDir().rename(at("A"), outside("A")));
            QVERIFY(QDir().mkdir(at("A")));
        } else if (how == "rename") {
            QVERIFY(QDir().rename(at("A"), at("A2")));
            QVERIFY(QDir().mkdir(at("A")));
        } else {
            QVERIFY(QDir().rename(at("A"), at("A.old")));
            QVERIFY(QDir().rename(at("A.new"), at("A")));
        }
        QVERIFY(test::writeFile(at("closer")));
        QVERIFY(agreesWithAWalk());
    }

    // Files deleted while a rebuild runs must not come back from records the walk read
    // before they went.
    void deletionsDuringARebuildWin()
    {
        for (int d = 0; d < 20; ++d)
            for (int f = 0; f < 100; ++f)
                QVERIFY(test::writeFile(at(QStringLiteral("d%1/f%2").arg(d).arg(f))));
        makeActor(0.05, 100);
        QFuture<void> monitoring = m_actor->startMonitoring(m_config);
        QTRY_VERIFY(monitoring.isFinished());

        // Hold the rebuild after its first batch, with the walk's next batches read.
        QSignalSpy stored(m_status.get(), &IndexStatusStore::changed);
        QFuture<void> rebuild = m_actor->rebuildIndex(m_config);
        QTRY_VERIFY_WITH_TIMEOUT(m_status->value().processedFiles > 0, 10000);
        test::SqliteProbe lock(m_tmp->filePath("data/index.sqlite"));
        QCOMPARE(lock.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        for (int d = 0; d < 20; d += 2)
            QVERIFY(QDir(at(QStringLiteral("d%1").arg(d))).removeRecursively());
        QCOMPARE(lock.exec("COMMIT"), SQLITE_OK);

        QTRY_VERIFY_WITH_TIMEOUT(rebuild.isFinished(), 30000);
        QVERIFY(test::writeFile(at("last")));
        QVERIFY(agreesWithAWalk());
    }

    // Folders made while a rebuild walks are followed from the moment they appear, the
    // bring-in included: what is made in them then shows at once, and nothing is left
    // for the walk that follows the rebuild to find.
    void foldersMadeDuringARebuildAreFollowed()
    {
        for (int f = 0; f < 2000; ++f)
            QVERIFY(test::writeFile(at(QStringLiteral("old/f%1").arg(f))));
        const QStringList made{"n0", "n1", "n2/deep", "old/n3"};

        // A watch placed on a made folder by another stream than the one that saw it
        // come is a monitor that did not follow it from the start: whatever is made in
        // the folder just before that watch goes unseen.
        // A stream's start watches the root first, the only watch that follows a link.
        std::mutex mutex;
        int streams = 0;
        std::map<QByteArray, int> watches; // the stream that first watched each made folder
        m_hooks.addWatch = [&](int fd, const char* path, quint32 mask) {
            const QByteArray folder(path);
            bool unseen = false;
            {
                std::lock_guard lock(mutex);
                if (folder == QFile::encodeName(m_root) && !(mask & IN_DONT_FOLLOW))
                    ++streams;
                for (const QString& relative : made)
                    if (folder == QFile::encodeName(at(relative)))
                        unseen = watches.try_emplace(folder, streams).first->second != streams;
            }
            if (unseen)
                test::writeFile(QFile::decodeName(folder) + "/early");
            return ::inotify_add_watch(fd, path, mask);
        };
        std::condition_variable released;
        bool holding = false;
        bool release = false;
        m_build.beforeBatch = [&] {
            std::unique_lock lock(mutex);
            if (std::exchange(holding, true))
                return;
            released.wait(lock, [&] { return release; });
        };
        makeActor(0.01, 10);
        QFuture<void> monitoring = m_actor->startMonitoring(m_config);
        QTRY_VERIFY(monitoring.isFinished());

        test::MessageCapture log;
        QFuture<void> rebuild = m_actor->rebuildIndex(m_config);
        const auto held = [&] {
            std::lock_guard lock(mutex);
            return holding;
        };
        QTRY_VERIFY_WITH_TIMEOUT(held(), 10000);
        for (const QString& relative : made)
            QVERIFY(QDir().mkpath(at(relative)));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::lock_guard lock(mutex);
                return watches.size() == size_t(made.size());
            }(),
            10000);
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        QTRY_VERIFY_WITH_TIMEOUT(rebuild.isFinished(), 30000);
        QVERIFY(agreesWithAWalk(5000));
        // The walk after the rebuild found nothing the change stream had not applied.
        QFuture<void> settled = m_actor->settled();
        QTRY_VERIFY_WITH_TIMEOUT(settled.isFinished(), 30000);
        const QRegularExpression walkAdded(
            QStringLiteral("Reconciled the index.*: [1-9]\\d* added"));
        QVERIFY2(!walkAdded.match(QString::fromUtf8(log.text())).hasMatch(),
                 log.text().constData());

        for (const QString& relative : made)
            QVERIFY(test::writeFile(at(relative + "/late")));
        QVERIFY(agreesWithAWalk(5000));
    }

    // With the program's settings and index inside the indexed folder, one change must
    // not start the program writing for ever: saving the change identifier rewrites the
    // settings file, which is a change, whose identifier is saved again...
    void restsAfterAChange_data()
    {
        QTest::addColumn<bool>("throughALink");
        QTest::newRow("own folders inside the root") << false;
        QTest::newRow("the root reaches them through a link") << true;
    }
    void restsAfterAChange()
    {
        QFETCH(bool, throughALink);
        const QString real = m_tmp->filePath("home");
        QVERIFY(QDir().mkpath(real));
        m_root = real;
        if (throughALink) {
            m_root = m_tmp->filePath("link");
            QVERIFY(QFile::link(real, m_root));
        }
        m_config.includedPaths = {m_root};
        m_defaults = std::make_unique<UserDefaults>(real + "/.config/Zentrova Search/settings.ini");
        makeActor(0.5, 10000, real + "/.local/share/Zentrova Search");
        QVERIFY(test::writeFile(at("a")));
        QFuture<void> rebuild = m_actor->rebuildIndex(m_config);
        QTRY_VERIFY_WITH_TIMEOUT(rebuild.isFinished(), 30000);
        // The walk that follows a rebuild reports when it ends, which is no change.
        QFuture<void> settled = m_actor->settled();
        QTRY_VERIFY_WITH_TIMEOUT(settled.isFinished(), 30000);

        QVERIFY(test::writeFile(at("b")));
        QTRY_VERIFY_WITH_TIMEOUT(indexedPathsNamed("b") == 1, 10000);
        QTRY_VERIFY(m_defaults->contains(FileIndexActor::kLastEventIdKey));

        // A quiet period, in which nothing may be applied and nothing written.
        QSignalSpy applied(m_status.get(), &IndexStatusStore::changed);
        applied.wait(1500);
        const QList<qint64> before = writeCounters();
        QVERIFY(!applied.wait(4000));
        QCOMPARE(writeCounters(), before);
    }

    // Random operations of every kind, then the index against a fresh walk.
    void randomOperationsAgreeWithAWalk()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        m_config.skipHiddenFiles = random.bounded(2) == 0;
        m_config.excludedPaths = {at("d1/ex")};
        makeActor();
        rebuildAndFollow();

        QStringList folders{QString()};
        QStringList files;
        int serial = 0;
        const auto pick = [&random](const QStringList& list) {
            return list.at(random.bounded(int(list.size())));
        };
        const auto fresh = [&](const QString& folder) {
            const QString name =
                (random.bounded(6) == 0 ? QStringLiteral(".n") : QStringLiteral("n")) +
                QString::number(++serial);
            return folder.isEmpty() ? name : folder + '/' + name;
        };
        const auto forget = [&](const QString& gone) {
            const auto under = [&gone](const QString& p) {
                return p == gone || p.startsWith(gone + '/');
            };
            folders.removeIf(under);
            files.removeIf(under);
        };
        // Link targets stay as they are: a link whose target changes later gives no event
        // of its own, so the index cannot follow the read test through it.
        QVERIFY(test::writeFile(at("targets/open")));
        QVERIFY(test::writeFile(at("targets/closed")));
        QVERIFY(QFile::setPermissions(at("targets/closed"), QFileDevice::WriteOwner));
        for (const char* seedFolder : {"d1", "d1/ex", "d2", "d2/sub"}) {
            QVERIFY(QDir().mkpath(at(seedFolder)));
            folders << seedFolder;
        }

        for (int step = 0; step < 300; ++step) {
            switch (random.bounded(10)) {
            case 0:
            case 1: { // create a file
                const QString f = fresh(pick(folders));
                QVERIFY(test::writeFile(at(f), QByteArray(random.bounded(100), 'x')));
                files << f;
                break;
            }
            case 2: { // make a folder
                const QString d = fresh(pick(folders));
                QVERIFY(QDir().mkpath(at(d)));
                folders << d;
                break;
            }
            case 3: { // rename or move a file within
                if (files.isEmpty())
                    break;
                const QString from = pick(files);
                const QString to = fresh(pick(folders));
                if (!QFile::rename(at(from), at(to)))
                    break;
                forget(from);
                files << to;
                break;
            }
            case 4: { // move a folder within, never into itself
                if (folders.size() < 2)
                    break;
                const QString from = pick(folders);
                const QString into = pick(folders);
                if (from.isEmpty() || into == from || into.startsWith(from + '/'))
                    break;
                const QString to = fresh(into);
                QVERIFY(QDir().rename(at(from), at(to)));
                QStringList moved;
                for (const QString& p : std::as_const(files))
                    if (p.startsWith(from + '/'))
                        moved << to + p.mid(from.size());
                QStringList movedFolders{to};
                for (const QString& p : std::as_const(folders))
                    if (p.startsWith(from + '/'))
                        movedFolders << to + p.mid(from.size());
                forget(from);
                files << moved;
                folders << movedFolders;
                break;
            }
            case 5: { // move something out, or a small tree in
                if (random.bounded(2) == 0 && !files.isEmpty()) {
                    const QString from = pick(files);
                    QVERIFY(QFile::rename(at(from), outside(QString::number(++serial))));
                    forget(from);
                } else {
                    const QString tree = QStringLiteral("t") + QString::number(++serial);
                    QVERIFY(test::writeFile(outside(tree + "/a/1")));
                    QVERIFY(test::writeFile(outside(tree + "/2")));
                    const QString to = fresh(pick(folders));
                    QVERIFY(QDir().rename(outside(tree), at(to)));
                    folders << to << to + "/a";
                    files << to + "/a/1" << to + "/2";
                }
                break;
            }
            case 6: { // a link, live or dangling
                const QString link = fresh(pick(folders));
                const QString target =
                    at(pick({"targets/open", "targets/closed", "targets/missing"}));
                QVERIFY(QFile::link(target, at(link)));
                files << link;
                break;
            }
            case 7: { // a file's read permission taken or given back
                if (files.isEmpty())
                    break;
                const QString f = pick(files);
                QFileInfo info(at(f));
                if (info.isSymLink())
                    break;
                QFile::setPermissions(at(f), random.bounded(2) == 0 ? QFileDevice::WriteOwner
                                                                    : QFileDevice::ReadOwner |
                                                                          QFileDevice::WriteOwner);
                break;
            }
            case 8: { // delete a tree
                const QString d = pick(folders);
                if (d.isEmpty() || d == "d1" || d == "d1/ex")
                    break;
                QVERIFY(QDir(at(d)).removeRecursively());
                forget(d);
                break;
            }
            case 9: { // delete a file
                if (files.isEmpty())
                    break;
                const QString f = pick(files);
                QFile::remove(at(f));
                forget(f);
                break;
            }
            }
        }
        QVERIFY(test::writeFile(at("last")));
        QVERIFY(agreesWithAWalk(20000));
    }
};

QTEST_GUILESS_MAIN(tst_IndexEndToEnd)
#include "tst_IndexEndToEnd.moc"
