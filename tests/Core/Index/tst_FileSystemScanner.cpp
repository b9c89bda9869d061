/*
 * Builds small folder trees on disk, walks them and checks which records come back, in which
 * batches, and with which progress counts. The table-driven tests go through walkAll, which drains
 * the stream, waits for the walk to end and only then reads the progress log. The tests of
 * buffering, stopping and notification start the walk themselves on a ScanStream::State they also
 * hold, so that they can watch the buffer while a ScanStream on that state acts as the consumer.
 * Paths are compared relative to the tree and sorted, so no test depends on the order in which a
 * folder lists its entries.
 */
#include "Core/Index/DirectoryWalk.h"
#include "Core/Index/FileSystemScanner.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <numeric>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zs;
using namespace std::chrono_literals;

namespace {

// Limit for waits on a walk, so that one which never ends gives a failed check where this is used
// instead of a hang.
constexpr auto kGenerous = 20s;

// A tree in a temporary folder, described by lines relative to its base: "a/b/" is a
// folder, "a/l -> target" a symbolic link, anything else an empty file ("a/f=text" one
// with contents). Missing parent folders are made.
class Tree {
public:
    Tree() : m_base(QFile::encodeName(m_dir.path())) {}
    ~Tree()
    {
        // Give back the rights that tests took away, so that the folder can go.
        for (const QByteArray& path : std::as_const(m_locked))
            ::chmod(path.constData(), 0755);
    }

    const QByteArray& base() const { return m_base; }
    // Expects no leading slash in the argument; results are absolute, so they can serve as roots
    // and as exclusions.
    QByteArray path(const QByteArray& relative) const { return m_base + '/' + relative; }

    // Works line by line and stops at the first failure, leaving what was already made. A link may
    // come before its target, since symlink does not look at the target.
    bool build(const QByteArrayList& lines)
    {
        for (const QByteArray& line : lines) {
            if (!add(line))
                return false;
        }
        return true;
    }

    // Call it after build, because a locked folder may refuse new entries. The path is noted
    // before the change, and as an absolute one, since the destructor passes it straight to the
    // system call.
    bool chmod(const QByteArray& relative, mode_t mode)
    {
        m_locked.append(path(relative));
        return ::chmod(path(relative).constData(), mode) == 0;
    }

private:
    // Makes every prefix that ends at a slash: "a/b/c" gives a and a/b, while "a/b/" gives the
    // same two, which is how folder lines are built. Without a slash indexOf returns -1 and
    // nothing is made.
    bool makeParents(const QByteArray& relative)
    {
        for (qsizetype slash = relative.indexOf('/'); slash > 0;
             slash = relative.indexOf('/', slash + 1)) {
            // An existing folder is fine, as several lines may share parents.
            if (::mkdir(path(relative.first(slash)).constData(), 0755) != 0 && errno != EEXIST)
                return false;
        }
        return true;
    }

    // The arrow is looked for first, then the final slash, then the equals sign, so a link's
    // target may itself contain "=" or end in a slash.
    bool add(const QByteArray& line)
    {
        const qsizetype arrow = line.indexOf(" -> ");
        if (arrow > 0) {
            const QByteArray name = line.first(arrow);
            // The target is stored as written and resolves from the link's own folder:
            // "ok/noread-link -> noread" points at ok/noread. For "r2link -> r2" the arrow is at
            // 6, so the target starts at 10, past the four characters of the marker.
            return makeParents(name) &&
                   ::symlink(line.sliced(arrow + 4).constData(), path(name).constData()) == 0;
        }
        if (line.endsWith('/'))
            return makeParents(line);
        // Only the first equals sign splits the line; later ones belong to the contents.
        const qsizetype equals = line.indexOf('=');
        const QByteArray name = equals < 0 ? line : line.first(equals);
        const QByteArray contents = equals < 0 ? QByteArray() : line.sliced(equals + 1);
        if (!makeParents(name))
            return false;
        const int fd = ::open(path(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        // A short write counts as failure. The result is kept in a variable so that the descriptor
        // is closed in either case.
        const bool written = ::write(fd, contents.constData(), contents.size()) == contents.size();
        return ::close(fd) == 0 && written;
    }

    // Must stay declared before m_base, which is initialised from its path. It is also destroyed
    // after the destructor's body has run, so the folder is removed only once the rights are back.
    QTemporaryDir m_dir;
    QByteArray m_base;
    QByteArrayList m_locked;
};

// `count` entries: a folder, then three files in it, then the next folder...
QByteArrayList numberedEntries(int count)
{
    QByteArrayList lines;
    QByteArray folder;
    for (int i = 0; i < count; ++i) {
        // Each folder has a line of its own, so the number of lines equals the number of records
        // to expect. A count of 5 gives d0/, d0/f1, d0/f2, d0/f3 and d4/.
        if (i % 4 == 0) {
            folder = "d" + QByteArray::number(i) + '/';
            lines << folder;
        } else {
            lines << folder + 'f' + QByteArray::number(i);
        }
    }
    return lines;
}

// The paths of `lines` as the walk records them, relative and sorted.
QByteArrayList entryPaths(const QByteArrayList& lines)
{
    // Parent folders are not added here, so the lines must name every folder themselves, as those
    // of numberedEntries do.
    QByteArrayList paths;
    for (const QByteArray& line : lines) {
        QByteArray name = line;
        for (const char* marker : {" -> ", "="}) {
            if (const qsizetype at = name.indexOf(marker); at >= 0)
                name.truncate(at);
        }
        // Records carry no trailing slash, so "d0/" has to become "d0" to match.
        while (name.endsWith('/'))
            name.chop(1);
        paths << name;
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

IndexConfiguration noExclusions()
{
    IndexConfiguration config;
    // The one field set here; the others keep the values that IndexConfiguration starts with.
    config.skipPackageContents = false;
    return config;
}

// The progress callback's values, safe to read once the walk has ended.
struct ProgressLog {
    // The callback runs on the walk's side while the test thread may be reading, so both take this
    // lock around values.
    std::mutex mutex;
    QList<qint64> values;

    static FileSystemScanner::ProgressCallback into(const std::shared_ptr<ProgressLog>& log)
    {
        // The lambda holds its own share of the log, so the log outlives a test that returns early
        // on a failed check while the walk is still running.
        return [log](qint64 produced) {
            std::lock_guard lock(log->mutex);
            log->values << produced;
        };
    }
};

// What one complete walk gave: batches in order of arrival, the progress values, and whether the
// end came within the time limit.
struct Walked {
    QList<RecordBatch> batches;
    QList<qint64> progress;
    bool ended = false;

    // Keeps duplicates, which the tests with overlapping roots rely on. A path outside the base
    // stays absolute, so it shows up as a mismatch instead of being cut wrongly.
    QByteArrayList relativePaths(const QByteArray& base) const
    {
        QByteArrayList paths;
        for (const RecordBatch& batch : batches) {
            for (const FileRecord& record : batch)
                paths << (record.path.startsWith(base + '/') ? record.path.sliced(base.size() + 1)
                                                             : record.path);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    QList<qsizetype> batchSizes() const
    {
        QList<qsizetype> sizes;
        for (const RecordBatch& batch : batches)
            sizes << batch.size();
        return sizes;
    }
};

// The default batch size is far above the number of entries in these trees, so tests that don't
// pass one get at most a single batch.
Walked walkAll(const QByteArrayList& roots, const IndexConfiguration& config,
               qint64 batchSize = 10000)
{
    auto log = std::make_shared<ProgressLog>();
    ScanStream stream = FileSystemScanner{batchSize}.scan(roots, config, ProgressLog::into(log));
    Walked walked;
    // Drain before waiting for the end: a walk with a full buffer waits for room and would not
    // finish while nobody takes batches.
    while (std::optional<RecordBatch> batch = stream.next())
        walked.batches << *batch;
    walked.ended = stream.waitForWalkEnd(kGenerous);
    // After a walk that ended the values are final; the lock matters when the wait ran out and the
    // callback may still be called.
    std::lock_guard lock(log->mutex);
    walked.progress = log->values;
    return walked;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot with a partner named with _data runs once
// for each row of that partner's table.
class TestFileSystemScanner : public QObject {
    Q_OBJECT
private slots:
    void roots_data();
    void roots();
    void unreadableEntries();
    void batches_data();
    void batches();
    void rules_data();
    void rules();
    void slowConsumerGetsEverything();
    void earlyStop_data();
    void earlyStop();
    void readyHandler();
};

void TestFileSystemScanner::roots_data()
{
    // Roots beginning with "/" lie below the fixture; others are taken as they are.
    QTest::addColumn<QByteArrayList>("roots");
    QTest::addColumn<QStringList>("excluded");
    // Must be written in sorted order, because it is compared with the sorted list from
    // relativePaths.
    QTest::addColumn<QByteArrayList>("expected");
    QTest::newRow("no roots") << QByteArrayList{} << QStringList{} << QByteArrayList{};
    QTest::newRow("roots themselves not recorded")
        << QByteArrayList{"/r1", "/r2"} << QStringList{}
        << QByteArrayList{"r1/sub", "r1/sub/y", "r1/x", "r2/z"};
    QTest::newRow("missing root") << QByteArrayList{"/missing", "/r2"} << QStringList{}
                                  << QByteArrayList{"r2/z"};
    // An exclusion wins even over a folder named as a root.
    QTest::newRow("excluded root")
        << QByteArrayList{"/r1", "/r2"} << QStringList{"/r1"} << QByteArrayList{"r2/z"};
    QTest::newRow("file as root") << QByteArrayList{"/file", "/r2"} << QStringList{}
                                  << QByteArrayList{"r2/z"};
    QTest::newRow("relative root") << QByteArrayList{"r1"} << QStringList{} << QByteArrayList{};
    // Roots are walked independently, with no merging of duplicates.
    QTest::newRow("same root twice")
        << QByteArrayList{"/r2", "/r2"} << QStringList{} << QByteArrayList{"r2/z", "r2/z"};
    // r1/sub/y is found by both walks, but r1/sub only by the one from r1, since the other starts
    // there and does not record its own root.
    QTest::newRow("root inside a root") << QByteArrayList{"/r1", "/r1/sub"} << QStringList{}
                                        << QByteArrayList{"r1/sub", "r1/sub/y", "r1/sub/y", "r1/x"};
    // The extra slashes must not survive into the records, or the path would not come out as r2/z.
    QTest::newRow("trailing slashes")
        << QByteArrayList{"/r2//"} << QStringList{} << QByteArrayList{"r2/z"};
    // Records are named through the link, r2link/z, and not by the folder it leads to.
    QTest::newRow("link as root is followed")
        << QByteArrayList{"/r2link"} << QStringList{} << QByteArrayList{"r2link/z"};
}

void TestFileSystemScanner::roots()
{
    QFETCH(QByteArrayList, roots);
    QFETCH(QStringList, excluded);
    QFETCH(QByteArrayList, expected);
    Tree tree;
    QVERIFY(tree.build({"r1/x", "r1/sub/y", "r2/z", "file", "r2link -> r2"}));
    for (QByteArray& root : roots) {
        if (root.startsWith('/'))
            root = tree.base() + root;
    }
    IndexConfiguration config = noExclusions();
    // Exclusions are given as QString while roots are raw bytes, hence the decoding of the base.
    for (const QString& path : std::as_const(excluded))
        config.excludedPaths << QFile::decodeName(tree.base()) + path;

    const Walked walked = walkAll(roots, config);
    QVERIFY(walked.ended);
    QCOMPARE(walked.relativePaths(tree.base()), expected);
    // One batch for the lot, and no callback at all when nothing was produced.
    QCOMPARE(walked.progress,
             expected.isEmpty() ? QList<qint64>{} : QList<qint64>{expected.size()});
}

void TestFileSystemScanner::unreadableEntries()
{
    if (::geteuid() == 0)
        QSKIP("file permissions do not bind the superuser");
    Tree tree;
    QVERIFY(tree.build({"locked/x", "ok/plain", "ok/noread", "ok/noread-link -> noread",
                        "ok/listOnly/child", "ok/enterOnly/child"}));
    QVERIFY(tree.chmod("locked", 0));
    // Takes out two entries: the file and the link to it, which is judged by whether its target
    // can be read.
    QVERIFY(tree.chmod("ok/noread", 0));
    // Names can be listed but not looked at: the folder is recorded, its entries not.
    QVERIFY(tree.chmod("ok/listOnly", 0600));
    // Can be entered but not listed: not readable, so not recorded.
    QVERIFY(tree.chmod("ok/enterOnly", 0300));

    const Walked walked = walkAll({tree.path("locked"), tree.path("ok")}, noExclusions());
    QVERIFY(walked.ended);
    QCOMPARE(walked.relativePaths(tree.base()), (QByteArrayList{"ok/listOnly", "ok/plain"}));
}

void TestFileSystemScanner::batches_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<qint64>("batchSize");
    QTest::addColumn<QList<qsizetype>>("sizes");
    // Running totals after each hand-over, not the sizes of single batches: sizes 4, 4, 3 give 4,
    // 8, 11.
    QTest::addColumn<QList<qint64>>("progress");
    // A record count that fits exactly must not be followed by an empty batch.
    QTest::newRow("exactly one batch") << 8 << qint64(8) << QList<qsizetype>{8} << QList<qint64>{8};
    QTest::newRow("one more than a batch")
        << 9 << qint64(8) << QList<qsizetype>{8, 1} << QList<qint64>{8, 9};
    QTest::newRow("several batches")
        << 11 << qint64(4) << QList<qsizetype>{4, 4, 3} << QList<qint64>{4, 8, 11};
    QTest::newRow("zero batch size hands over every record")
        << 2 << qint64(0) << QList<qsizetype>{1, 1} << QList<qint64>{1, 2};
}

void TestFileSystemScanner::batches()
{
    QFETCH(int, entries);
    QFETCH(qint64, batchSize);
    QFETCH(QList<qsizetype>, sizes);
    QFETCH(QList<qint64>, progress);
    Tree tree;
    const QByteArrayList lines = numberedEntries(entries);
    QVERIFY(tree.build(lines));

    // The base is the root and so not recorded, which makes the record count equal to entries.
    const Walked walked = walkAll({tree.base()}, noExclusions(), batchSize);
    QVERIFY(walked.ended);
    QCOMPARE(walked.batchSizes(), sizes);
    QCOMPARE(walked.progress, progress);
    QCOMPARE(walked.relativePaths(tree.base()), entryPaths(lines));
}

void TestFileSystemScanner::rules_data()
{
    QTest::addColumn<bool>("skipHidden");
    QTest::addColumn<bool>("skipPackages");
    QTest::addColumn<bool>("skipLinks");
    QTest::addColumn<QByteArrayList>("leftOut"); // of what the walk finds with all three off
    const QByteArrayList hidden{".hidden", ".hiddenDir", ".hiddenDir/inner"};
    // A.app itself is missing from this list because the package stays recorded as one entry; only
    // what is inside is left out.
    const QByteArrayList packageContents{"A.app/Contents", "A.app/Contents/Info.plist"};
    const QByteArrayList links{"link-to-docs"};
    QTest::newRow("nothing skipped") << false << false << false << QByteArrayList{};
    QTest::newRow("hidden") << true << false << false << hidden;
    QTest::newRow("package contents") << false << true << false << packageContents;
    QTest::newRow("links") << false << false << true << links;
    QTest::newRow("all three") << true << true << true << hidden + packageContents + links;
}

void TestFileSystemScanner::rules()
{
    QFETCH(bool, skipHidden);
    QFETCH(bool, skipPackages);
    QFETCH(bool, skipLinks);
    QFETCH(QByteArrayList, leftOut);
    Tree tree;
    // Some names are near misses: "exc" shares its first letters with the excluded "ex" but must
    // stay, and "B.app" has a package's ending but is a plain file. The last name is not valid
    // UTF-8, so it only survives if paths are kept as bytes.
    QVERIFY(tree.build({"docs/a.txt=hello", "docs/sub/b.md", "ex/inside", "exc/kept", ".hidden",
                        ".hiddenDir/inner", "A.app/Contents/Info.plist", "B.app=not a folder",
                        "link-to-docs -> docs", "dangling -> missing", "\xff\xfe-raw.bin"}));
    IndexConfiguration config;
    config.excludedPaths = {QFile::decodeName(tree.path("ex"))};
    config.skipHiddenFiles = skipHidden;
    config.skipPackageContents = skipPackages;
    config.skipSymlinks = skipLinks;

    const Walked walked = walkAll({tree.base()}, config);
    QVERIFY(walked.ended);
    // Never: the excluded folder or anything in it, what lies behind the link to a
    // folder, a dangling link (its target cannot be read).
    QByteArrayList expected{".hidden",  ".hiddenDir",     ".hiddenDir/inner",
                            "A.app",    "A.app/Contents", "A.app/Contents/Info.plist",
                            "B.app",    "docs",           "docs/a.txt",
                            "docs/sub", "docs/sub/b.md",  "exc",
                            "exc/kept", "link-to-docs",   "\xff\xfe-raw.bin"};
    // Taking entries out keeps the rest in byte order, which the comparison with the sorted paths
    // needs.
    for (const QByteArray& path : std::as_const(leftOut))
        expected.removeOne(path);
    QCOMPARE(walked.relativePaths(tree.base()), expected);
    // Every record is what lstat says of its object: name, size, time, kind, inode.
    for (const RecordBatch& batch : walked.batches) {
        // If the path cannot be read again, the record is compared with a default one, so the
        // check reports a mismatch instead of reading an empty optional.
        for (const FileRecord& record : batch)
            QCOMPARE(record, FileRecord::fromPath(record.path).value_or(FileRecord{}));
    }
}

void TestFileSystemScanner::slowConsumerGetsEverything()
{
    Tree tree;
    const QByteArrayList lines = numberedEntries(50);
    QVERIFY(tree.build(lines));
    auto log = std::make_shared<ProgressLog>();
    auto state = std::make_shared<ScanStream::State>();
    ScanStream stream(state);
    // A batch size of 1 turns the 50 entries into 50 hand-overs, enough to fill the buffer and
    // force the walk to wait.
    startDirectoryWalk(state, IndexRules({tree.base()}, noExclusions()), 1, ProgressLog::into(log));

    // Take a batch only once the walk waits for room (or has ended): it must then wait
    // with exactly the buffer's worth waiting, never more.
    Walked walked;
    int pauses = 0;
    for (;;) {
        // The zero timeout makes the second condition a mere poll. Once the walk has ended it
        // stays true, and the loop drains what is left without further waiting.
        QTRY_VERIFY_WITH_TIMEOUT(state->walkIsWaitingForRoom() || state->waitForWalkEnd(0ms),
                                 std::chrono::milliseconds(kGenerous).count());
        // Asked again because the wait may have finished through the end of the walk. The count is
        // steady here: the walk is waiting and this thread is the only consumer.
        if (state->walkIsWaitingForRoom()) {
            ++pauses;
            QCOMPARE(state->waitingCount(), ScanStream::State::kCapacity);
        }
        QVERIFY(state->waitingCount() <= ScanStream::State::kCapacity);
        std::optional<RecordBatch> batch = stream.next();
        if (!batch)
            break;
        walked.batches << *batch;
    }
    // Without a single pause the capacity check in the loop would never have run and the test
    // would prove nothing.
    QVERIFY(pauses > 0);
    QCOMPARE(walked.batchSizes(), QList<qsizetype>(50, 1));
    QCOMPARE(walked.relativePaths(tree.base()), entryPaths(lines));
    QVERIFY(stream.waitForWalkEnd(kGenerous));
    // One record per batch, so the totals must be 1 to 50 without a gap.
    QList<qint64> counts(50);
    std::iota(counts.begin(), counts.end(), 1);
    std::lock_guard lock(log->mutex);
    QCOMPARE(log->values, counts);
}

void TestFileSystemScanner::earlyStop_data()
{
    QTest::addColumn<bool>("dropHandle"); // instead of cancelling
    QTest::newRow("cancel") << false;
    QTest::newRow("last handle dropped") << true;
}

void TestFileSystemScanner::earlyStop()
{
    QFETCH(bool, dropHandle);
    Tree tree;
    QVERIFY(tree.build(numberedEntries(50)));
    auto log = std::make_shared<ProgressLog>();
    auto state = std::make_shared<ScanStream::State>();
    // Held in an optional so that the test can destroy this handle at a chosen moment.
    std::optional<ScanStream> stream(std::in_place, state);
    startDirectoryWalk(state, IndexRules({tree.base()}, noExclusions()), 1, ProgressLog::into(log));
    // Taking one batch first makes sure the walk is under way when it is stopped.
    QVERIFY(stream->next().has_value());
    ScanStream other = *stream; // a copy keeps the stream alive...
    if (dropHandle) {
        stream.reset();
        // The test's own pointer to the state does not count as a handle; what keeps the walk
        // going is a living ScanStream.
        QCOMPARE(state->isTerminated(), false);
        // Assigning a stream on a fresh state releases the last handle on the first one.
        other = ScanStream(std::make_shared<ScanStream::State>()); // ...until it goes too
    } else {
        // The copy in other is still alive here, so cancelling has to stop the walk regardless of
        // remaining handles.
        stream->cancel();
    }
    // A walk that missed the stop would wait for room for ever, or go on handing over.
    QVERIFY(state->waitForWalkEnd(kGenerous));
    // Stopping discards batches that were waiting, so both ways of asking the state then report
    // the end instead of leftovers.
    QCOMPARE(state->waitingCount(), 0);
    RecordBatch out;
    QCOMPARE(state->tryNext(out), ScanStream::Poll::ended);
    QVERIFY(!state->next());
    std::lock_guard lock(log->mutex);
    // One batch was taken and at most kCapacity more could fill the buffer, each reporting
    // progress once. A higher count means the walk went on after the stop.
    QVERIFY2(log->values.size() <= 1 + ScanStream::State::kCapacity,
             QByteArray::number(log->values.size()));
}

void TestFileSystemScanner::readyHandler()
{
    Tree tree;
    QVERIFY(tree.build(numberedEntries(5)));
    auto state = std::make_shared<ScanStream::State>();
    ScanStream stream(state);
    // Atomic because the handler is called from the walk's thread while the test reads the count.
    std::atomic<int> calls{0};
    // Set before the walk starts so that no hand-over is missed; with nothing waiting yet, setting
    // it must not add a call, or the total below would be off.
    stream.setReadyHandler([&calls] { ++calls; });
    // Five entries in batches of 2 give sizes 2, 2 and 1. Nobody takes them before the end, so the
    // buffer must have room for all three. The progress callback is left empty.
    startDirectoryWalk(state, IndexRules({tree.base()}, noExclusions()), 2, {});
    QVERIFY(stream.waitForWalkEnd(kGenerous));
    QCOMPARE(calls.load(), 4); // three hand-overs and the end

    // A handler set when batches wait is called at once, on the caller's thread.
    std::thread::id calledOn;
    stream.setReadyHandler([&calledOn] { calledOn = std::this_thread::get_id(); });
    // A default thread id belongs to no thread, so this also fails if the handler was not called
    // at all.
    QCOMPARE(calledOn, std::this_thread::get_id());
    RecordBatch out;
    QList<ScanStream::Poll> polls;
    // The walk has ended, so the four answers are fixed: three batches, then the end, with no
    // empty poll between them.
    for (int i = 0; i < 4; ++i)
        polls << stream.tryNext(out);
    QCOMPARE(polls, (QList<ScanStream::Poll>{ScanStream::Poll::batch, ScanStream::Poll::batch,
                                             ScanStream::Poll::batch, ScanStream::Poll::ended}));
}

// Provides main with a core application and no GUI. The moc output is included after it because
// the Q_OBJECT class is defined in this source file and must be complete by then.
QTEST_GUILESS_MAIN(TestFileSystemScanner)
#include "tst_FileSystemScanner.moc"
