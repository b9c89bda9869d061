/*
 * Runs real inotify streams over a temporary folder tree and checks which events, rescans, watch
 * counts and shortfalls come out of them. A stream posts its batches to the main thread's event
 * loop, where a Recorder collects them while the waiting macros spin that loop. Cases that depend
 * on every folder being watched call settle() before they change anything, and a claim that
 * something was not reported is checked only after drain() has pushed a later change through the
 * stream. Hooks let a case refuse, hold back or count the system calls that place watches, and add
 * records to what the stream reads. Streams go before the recorders they call, and the tree goes
 * last.
 */
#include "Core/Index/FSEventsMonitor.h"
#include "Core/Index/IndexRules.h"
#include "Platform/InotifyEventStream.h"
#include "support/TestSupport.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zs;
namespace F = FileEventFlag;

namespace {

// An upper bound, not a delay: the waits poll and end as soon as their condition holds, so a
// generous value costs time only in a failing run.
constexpr int kWaitMs = 20000;

// A folder tree for a case: `base` holds the watched roots "root" and "second", and an
// unwatched "outside". Steps and expectations name paths relative to `base`.
using Step = std::function<void(const QByteArray& base)>;

// One expected or forbidden event. As an expectation, its flags may come spread over several
// events of the path; as an entry of an "absent" list, it matches only a single event that carries
// all its flags.
struct Expect {
    QByteArray path;
    quint32 flags = 0; // all of these must be seen for the path; 0: any event at all
};

} // namespace

// Test data columns pass through Qt's meta-type system, which needs these declarations. The macro
// specialises a Qt template and so has to stand at global scope, which is why the unnamed
// namespace is closed here and opened again below.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Expect)
Q_DECLARE_METATYPE(QList<Expect>)

namespace {

// Joins bytes, not QStrings, so names that are not UTF-8 come through unchanged. `rel` has no
// leading slash.
QByteArray at(const QByteArray& base, const QByteArray& rel)
{
    return base + '/' + rel;
}

// Callers rely on missing parent folders being made too: "root/t0/b/c/f" is written with no
// "root/t0" there yet. A failing QVERIFY leaves only this helper, so a case that must not go on
// has to ask QTest::currentTestFailed().
void put(const QByteArray& path, const QByteArray& contents = "x")
{
    QVERIFY(zs::test::writeFile(QFile::decodeName(path), contents));
}

// Makes missing parents as well and succeeds when the folder exists already, so "full1/x" also
// gives "full1".
void mkdirs(const QByteArray& path)
{
    QVERIFY(QDir().mkpath(QFile::decodeName(path)));
}

// The bare system call is used because it replaces an existing target in one step, which the
// "atomic replace" row needs; QFile::rename() refuses to overwrite.
void move(const QByteArray& from, const QByteArray& to)
{
    QCOMPARE(::rename(from.constData(), to.constData()), 0);
}

// What one stream delivered, checked as it comes: batches are whole and identifiers only
// grow, within a batch and across batches.
struct Recorder {
    struct Event {
        QByteArray path;
        quint32 flags;
        FileEventId id;
    };
    QList<Event> events;
    // One entry per batch, so a case can tell which events came together, such as the two rescan
    // requests that open a resumed stream.
    QList<qsizetype> batchSizes;
    // The last rule found broken, empty when there was none. It is only noted here; cleanup()
    // turns it into a failure for the streams made by watch(), and a case that keeps its own
    // Recorder has to look at it itself.
    QString fault;

    // Each event is kept as the flag word the monitor makes of it.
    void take(const FileEventBatch& batch)
    {
        if (batch.events.isEmpty())
            fault = QStringLiteral("empty batch");
        for (const FileEvent& e : batch.events) {
            if (e.path.isEmpty())
                fault = QStringLiteral("event without a path");
            // Compares with the last event kept, whichever batch brought it, and an equal
            // identifier is a fault too: 6 after 6 fails just as 5 after 6 does. The event is kept
            // all the same, so the waits go on working.
            if (!events.isEmpty() && e.id <= events.last().id)
                fault = QStringLiteral("identifier %1 after %2").arg(e.id).arg(events.last().id);
            events.append({e.path, FSEventsMonitor::flagsOf(e), e.id});
        }
        batchSizes.append(batch.events.size());
    }

    // Joins the flags of all events of the path. The result is 0 both for a path never seen and
    // for one whose events carried no flags, so it can't stand in for seen().
    quint32 flagsOf(const QByteArray& path) const
    {
        quint32 flags = 0;
        for (const Event& e : events) {
            if (e.path == path)
                flags |= e.flags;
        }
        return flags;
    }

    // A single event must carry all of `flags`. With 0 the mask test holds for each event of the
    // path, so this asks whether there was one at all.
    bool seen(const QByteArray& path, quint32 flags = 0) const
    {
        for (const Event& e : events) {
            if (e.path == path && (e.flags & flags) == flags)
                return true;
        }
        return false;
    }

    // True when a path under `base` carries all the expected flags; names the first
    // expectation not met in `missing`.
    bool meets(const QByteArray& base, const QList<Expect>& expected, QByteArray* missing) const
    {
        for (const Expect& e : expected) {
            const QByteArray path = at(base, e.path);
            // Flags may add up over events: "created" in one and "is a file" in another together
            // meet an expectation of both. The seen() test is needed for expectations with flags
            // 0, which the mask test alone would pass for a path never reported.
            if (!seen(path) || (flagsOf(path) & e.flags) != e.flags) {
                *missing = e.path;
                return false;
            }
        }
        return true;
    }
};

// What a case may vary about its stream; what it leaves out keeps these defaults. The latency is
// short so that waits end quickly.
struct Options {
    FileEventId since = kFileEventSinceNow;
    double latency = 0.05;
    quint32 flags = 0;
    InotifyHooks hooks;
    std::function<bool(const QByteArray&)> watchesFolder;
    std::function<void(const WatchShortfall&)> onShortfall;
};

// Batches reach the main thread through its event loop, like any owner's queue.
FileEventQueue mainThreadQueue()
{
    // The queued connection posts the job even when the caller is on the main thread, so no
    // callback runs inside start() or stop(). Recorders are thus touched by the main thread alone
    // and need no lock. Nothing arrives until that thread runs its event loop or sends its posted
    // events.
    return [](std::function<void()> job) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job),
                                  Qt::QueuedConnection);
    };
}

// Sends stderr to a file for as long as it lives.
class StderrCapture {
public:
    // Works on the file descriptor, so output from any thread is caught, including what bypasses
    // the stdio buffer. The flush comes first, or text buffered earlier would end up in the
    // capture.
    StderrCapture() : m_file(QDir::tempPath() + QStringLiteral("/stderr-XXXXXX"))
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        if (m_file.open())
            ::dup2(m_file.handle(), 2);
    }
    ~StderrCapture() { release(); }

    // Ends the capture before reading, so whatever is written afterwards goes to the real stderr.
    // The file is opened a second time because the first handle shares its offset with descriptor
    // 2 and stands at the end. Text ending in a newline yields an empty last element.
    QList<QByteArray> lines()
    {
        release();
        QFile in(m_file.fileName());
        if (!in.open(QIODevice::ReadOnly))
            return {};
        return in.readAll().split('\n');
    }

private:
    void release()
    {
        // Both lines() and the destructor come here; after the first call there is nothing left to
        // restore, and a second dup2() would work on a closed descriptor.
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }

    // Removes the file when destroyed, which happens after the destructor body has put descriptor
    // 2 back.
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

// Qt Test runs init() and cleanup() around each row of each case, so no row sees the folders or
// streams of another. A slot ending in _data fills the table for the slot of the same name.
class tst_InotifyEventStream : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, so `recorder` has to stay above
    // `stream`.
    struct Watched {
        std::unique_ptr<Recorder> recorder; // outlives the stream that calls it
        std::unique_ptr<FileEventStream> stream;
    };

    QByteArray m_base;
    std::unique_ptr<QTemporaryDir> m_dir;
    // watch() hands out pointers into this container. nothingIsDeliveredAfterStop() still uses its
    // first one after a second watch(), which the growth of a vector could leave dangling.
    std::deque<Watched> m_watched; // keeps its elements in place

    QByteArray root() const { return at(m_base, "root"); }
    QByteArray second() const { return at(m_base, "second"); }
    QByteArray outside() const { return at(m_base, "outside"); }

    // Makes a stream without starting it, for cases that start it on another thread or expect the
    // start to be refused. `options` is taken by value because its hooks and callbacks are moved
    // out.
    std::unique_ptr<FileEventStream> makeStream(const QByteArrayList& roots, Options options,
                                                Recorder* recorder)
    {
        FileEventStream::Parameters parameters;
        parameters.paths = roots;
        parameters.sinceWhen = options.since;
        parameters.latency = options.latency;
        parameters.flags = options.flags;
        // The recorder is captured as a bare pointer: the caller keeps it alive, at the same
        // address, until the stream is gone.
        parameters.callback = [recorder](const FileEventBatch& b) { recorder->take(b); };
        parameters.watchesFolder = std::move(options.watchesFolder);
        parameters.onWatchShortfall = std::move(options.onShortfall);
        auto stream =
            inotifyFileEventStreamFactory(std::move(options.hooks))(std::move(parameters));
        // The queue has to be there before the start; without one start() refuses, as the "no
        // queue" row of startRefusals() shows.
        if (stream)
            stream->setDispatchQueue(mainThreadQueue());
        return stream;
    }

    // Starts a stream on the given roots (both roots of the case when none are given).
    Watched* watch(Options options = {}, QByteArrayList roots = {})
    {
        if (roots.isEmpty())
            roots = {root(), second()};
        // On the heap because the stream's callback holds its address: moving the unique_ptr into
        // m_watched leaves the Recorder where it is.
        auto recorder = std::make_unique<Recorder>();
        auto stream = makeStream(roots, std::move(options), recorder.get());
        // On a failed start the stream, declared last, is destroyed before the recorder. Callers
        // get null and must check it.
        if (!stream || !stream->start())
            return nullptr;
        m_watched.push_back({std::move(recorder), std::move(stream)});
        return &m_watched.back();
    }

    // Waits until every folder under the roots is watched: a file made in each must be
    // reported.
    static bool settle(const Recorder& recorder, const QByteArrayList& roots)
    {
        // All marks are written first and then awaited together. It works once per tree: a mark
        // that is there already would be written to, not created, and a new recorder would wait
        // for its creation in vain.
        QByteArrayList marks;
        for (const QByteArray& r : roots) {
            // The iterator yields only what lies below the root, so the root itself is put in by
            // hand.
            QStringList folders{QFile::decodeName(r)};
            // Hidden folders are included because the stream watches them unless told otherwise.
            // Links are left out: a mark written through "root/l" would land in "outside/dir",
            // which is not watched, and the wait would time out.
            QDirIterator it(QFile::decodeName(r),
                            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                folders << it.next();
            for (const QString& folder : folders) {
                const QByteArray mark = QFile::encodeName(folder) + "/.settled";
                if (!zs::test::writeFile(QFile::decodeName(mark)))
                    return false;
                marks << mark;
            }
        }
        // Creation is asked for and not just any event. qWaitFor() runs the event loop between
        // checks, which is what lets the batches in.
        const auto all = [&] {
            return std::all_of(marks.cbegin(), marks.cend(), [&](const QByteArray& m) {
                return recorder.seen(m, F::itemCreated);
            });
        };
        return QTest::qWaitFor(all, kWaitMs);
    }

    // Makes a change in the second root and waits for it: whatever the stream would have
    // reported before it has been delivered by then.
    static bool drain(const Recorder& recorder, const QByteArray& folder)
    {
        // Static, so that no mark name is used twice in a run: a name the recorder had seen before
        // would end the wait at once. One inotify instance queues the events of all its watches in
        // order, so a mark in one root also comes after earlier changes in the other.
        static int round = 0;
        const QByteArray mark = folder + "/.drained-" + QByteArray::number(++round);
        if (!zs::test::writeFile(QFile::decodeName(mark)))
            return false;
        return QTest::qWaitFor([&] { return recorder.seen(mark); }, kWaitMs);
    }

private slots:
    // The three folders are siblings in one temporary folder, so a rename between them stays
    // within one file system and "outside" lies below no root.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_base = QFile::encodeName(m_dir->path());
        mkdirs(root());
        mkdirs(second());
        mkdirs(outside());
    }

    void cleanup()
    {
        // Moved to a local first because a failing QVERIFY2 returns from here: the remaining
        // streams are then still destroyed with the local, and the next case starts with an empty
        // m_watched.
        std::deque<Watched> watched = std::move(m_watched);
        m_watched.clear();
        for (Watched& w : watched) {
            w.stream.reset(); // stops a running stream
            QVERIFY2(w.recorder->fault.isEmpty(), qPrintable(w.recorder->fault));
        }
        std::error_code ignored; // by bytes: Qt cannot remove a name that is not UTF-8
        // Runs after the streams are gone, so the removal itself is not reported, and before m_dir
        // goes, which then finds nothing left to remove. The error_code overload does not throw
        // when a removal fails.
        std::filesystem::remove_all(m_base.constData(), ignored);
        m_dir.reset();
    }

    // "setup" runs before the stream starts and "act" once every folder is watched. "then" is a
    // second change, made when all of "expected" has arrived; it shows whether folders that were
    // made or moved are still followed. "absent" is checked at the very end.
    void reportsChanges_data()
    {
        QTest::addColumn<Step>("setup");
        QTest::addColumn<Step>("act");
        QTest::addColumn<QList<Expect>>("expected");
        QTest::addColumn<Step>("then");
        QTest::addColumn<QList<Expect>>("thenExpected");
        QTest::addColumn<QList<Expect>>("absent");

        const Step none = [](const QByteArray&) {};
        // The lambda keeps the pointer, not the text, so `rel` must be a string literal, which
        // lives as long as the program.
        const auto file = [](const char* rel) {
            return Step([rel](const QByteArray& b) { put(at(b, rel)); });
        };

        QTest::newRow("file created")
            << none << file("root/f") << QList<Expect>{{"root/f", F::itemCreated | F::itemIsFile}}
            << none << QList<Expect>{} << QList<Expect>{};
        // The file exists before the stream starts, so writing to it must count as a change and
        // not as a creation.
        QTest::newRow("file written")
            << file("root/f") << Step([](const QByteArray& b) { put(at(b, "root/f"), "longer"); })
            << QList<Expect>{{"root/f", F::itemModified | F::itemIsFile}} << none << QList<Expect>{}
            << QList<Expect>{{"root/f", F::itemCreated}};
        QTest::newRow("attributes changed") << file("root/f") << Step([](const QByteArray& b) {
            QCOMPARE(::chmod(at(b, "root/f").constData(), 0600), 0);
        }) << QList<Expect>{{"root/f", F::itemModified | F::itemInodeMetaMod | F::itemIsFile}}
                                            << none << QList<Expect>{} << QList<Expect>{};
        QTest::newRow("file removed") << file("root/d/f") << Step([](const QByteArray& b) {
            QVERIFY(QFile::remove(QFile::decodeName(at(b, "root/d/f"))));
        }) << QList<Expect>{{"root/d/f", F::itemRemoved | F::itemIsFile}}
                                      << none << QList<Expect>{} << QList<Expect>{};
        // The inner folder goes before the outer one, and both removals have to be reported.
        // Losing a folder below a root is no change of the root itself, hence the absent
        // rootChanged.
        QTest::newRow("folder removed")
            << Step([](const QByteArray& b) { mkdirs(at(b, "root/d/e")); })
            << Step([](const QByteArray& b) {
                   QVERIFY(QDir(QFile::decodeName(at(b, "root/d"))).removeRecursively());
               })
            << QList<Expect>{{"root/d/e", F::itemRemoved | F::itemIsDir},
                             {"root/d", F::itemRemoved | F::itemIsDir}}
            << none << QList<Expect>{} << QList<Expect>{{"root", F::rootChanged}};
        // Made with open() on the raw bytes, since a lone \xe9 is not valid UTF-8 and would not
        // survive the way through a QString. The path has to come back byte for byte.
        QTest::newRow("name that is not UTF-8") << none << Step([](const QByteArray& b) {
            const int fd = ::open(at(b, "root/caf\xe9").constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }) << QList<Expect>{{"root/caf\xe9", F::itemCreated | F::itemIsFile}}
                                                << none << QList<Expect>{} << QList<Expect>{};
        // The target does not exist, so the kind of the item can only be learned from the link
        // itself; following it would find nothing.
        QTest::newRow("link created") << none << Step([](const QByteArray& b) {
            QCOMPARE(::symlink("nowhere", at(b, "root/l").constData()), 0);
        }) << QList<Expect>{{"root/l", F::itemCreated | F::itemIsSymlink}}
                                      << none << QList<Expect>{} << QList<Expect>{};

        // Folders made and filled at once, faster than any watch can be placed.
        QList<Expect> nested;
        // Four expectations for each of 20 trees, 80 in all. What was made before its parent had a
        // watch raises no event of its own, yet it has to be reported as created.
        for (int i = 0; i < 20; ++i) {
            const QByteArray t = "root/t" + QByteArray::number(i);
            nested << Expect{t, F::itemCreated | F::itemIsDir}
                   << Expect{t + "/b", F::itemCreated | F::itemIsDir}
                   << Expect{t + "/b/c", F::itemCreated | F::itemIsDir}
                   << Expect{t + "/b/c/f", F::itemCreated | F::itemIsFile};
        }
        // The later file shows that the deepest folder was not only reported but is watched from
        // then on.
        QTest::newRow("mkdir -p and a file at once")
            << none << Step([](const QByteArray& b) {
                   for (int i = 0; i < 20; ++i)
                       put(at(b, "root/t" + QByteArray::number(i) + "/b/c/f"));
               })
            << nested << file("root/t0/b/c/later")
            << QList<Expect>{{"root/t0/b/c/later", F::itemCreated}} << QList<Expect>{};

        // The kernel reports only the rename of the folder; what it holds has to appear as created
        // under the new name. A write right after the move must carry the new path, never
        // "root/d/new".
        QTest::newRow("folder renamed, then written at once")
            << file("root/d/old") << Step([](const QByteArray& b) {
                   move(at(b, "root/d"), at(b, "root/e"));
                   put(at(b, "root/e/new"));
               })
            << QList<Expect>{{"root/d", F::itemRenamed | F::itemIsDir},
                             {"root/e", F::itemRenamed | F::itemIsDir},
                             {"root/e/old", F::itemCreated | F::itemIsFile},
                             {"root/e/new", F::itemCreated | F::itemIsFile}}
            << none << QList<Expect>{} << QList<Expect>{{"root/d/new", 0}};
        // An inotify watch belongs to the folder itself and not to its name, so it goes on firing
        // after a move. The later file checks that the deep folder's events now carry the path
        // below "second".
        QTest::newRow("deep folder moved within")
            << file("root/a/b/c/f")
            << Step([](const QByteArray& b) { move(at(b, "root/a"), at(b, "second/z")); })
            << QList<Expect>{{"root/a", F::itemRenamed | F::itemIsDir},
                             {"second/z", F::itemRenamed | F::itemIsDir},
                             {"second/z/b", F::itemCreated | F::itemIsDir},
                             {"second/z/b/c", F::itemCreated | F::itemIsDir},
                             {"second/z/b/c/f", F::itemCreated | F::itemIsFile}}
            << file("second/z/b/c/g") << QList<Expect>{{"second/z/b/c/g", F::itemCreated}}
            << QList<Expect>{{"root/a/b/c/g", 0}};
        // The folder arrives from where nothing was watched, so only "root/m" itself counts as
        // renamed and its contents as created.
        QTest::newRow("folder moved in")
            << file("outside/m/sub/f")
            << Step([](const QByteArray& b) { move(at(b, "outside/m"), at(b, "root/m")); })
            << QList<Expect>{{"root/m", F::itemRenamed | F::itemIsDir},
                             {"root/m/sub", F::itemCreated | F::itemIsDir},
                             {"root/m/sub/f", F::itemCreated | F::itemIsFile}}
            << file("root/m/sub/g") << QList<Expect>{{"root/m/sub/g", F::itemCreated}}
            << QList<Expect>{};
        // Watches move along with the folder and would still report changes made in "outside".
        // Files are written right after the move and again later, and none may show up under the
        // old path or the new one. With "thenExpected" empty, only the drain gives such events
        // time to arrive.
        QTest::newRow("folder moved out")
            << file("root/d/sub/f") << Step([](const QByteArray& b) {
                   move(at(b, "root/d"), at(b, "outside/d"));
                   put(at(b, "outside/d/h"));
               })
            << QList<Expect>{{"root/d", F::itemRenamed | F::itemIsDir}}
            << Step([](const QByteArray& b) {
                   put(at(b, "outside/d/sub/g"));
                   put(at(b, "outside/d/f"));
               })
            << QList<Expect>{}
            << QList<Expect>{
                   {"root/d/h", 0}, {"root/d/sub/g", 0}, {"root/d/f", 0}, {"outside/d/f", 0}};
        QTest::newRow("file renamed")
            << file("root/a")
            << Step([](const QByteArray& b) { move(at(b, "root/a"), at(b, "root/b")); })
            << QList<Expect>{{"root/a", F::itemRenamed | F::itemIsFile},
                             {"root/b", F::itemRenamed | F::itemIsFile}}
            << none << QList<Expect>{} << QList<Expect>{};
        // The rename puts a new file in place of the old one. The target must be reported as
        // renamed and not as removed, although its former file is gone.
        QTest::newRow("atomic replace") << file("root/target") << Step([](const QByteArray& b) {
            put(at(b, "root/.target.tmp"), "new contents");
            move(at(b, "root/.target.tmp"), at(b, "root/target"));
        }) << QList<Expect>{{"root/target", F::itemRenamed | F::itemIsFile}}
                                        << none << QList<Expect>{}
                                        << QList<Expect>{{"root/target", F::itemRemoved}};
        // Nothing is expected here, so the row rests on its absent entry: a stream that followed
        // the link would report the write as "root/l/x".
        QTest::newRow("link to a folder not followed") << Step([](const QByteArray& b) {
            mkdirs(at(b, "outside/dir"));
            QCOMPARE(::symlink(at(b, "outside/dir").constData(), at(b, "root/l").constData()), 0);
        }) << file("outside/dir/x") << QList<Expect>{} << none
                                                       << QList<Expect>{}
                                                       << QList<Expect>{{"root/l/x", 0}};
        // The change is told for the root concerned only; the other root stays as it was.
        QTest::newRow("root removed") << file("root/d/f") << Step([](const QByteArray& b) {
            QVERIFY(QDir(QFile::decodeName(at(b, "root"))).removeRecursively());
        }) << QList<Expect>{{"root", F::rootChanged}}
                                      << none << QList<Expect>{}
                                      << QList<Expect>{{"second", F::rootChanged}};
        // Folders below a root that has moved away must lose their watches too, or the write to
        // "outside/gone/d/g" would be reported as "root/d/g".
        QTest::newRow("root moved away")
            << file("root/d/f")
            << Step([](const QByteArray& b) { move(at(b, "root"), at(b, "outside/gone")); })
            << QList<Expect>{{"root", F::rootChanged}} << file("outside/gone/d/g")
            << QList<Expect>{} << QList<Expect>{{"root/d/g", 0}, {"second", F::rootChanged}};
    }

    void reportsChanges()
    {
        QFETCH(Step, setup);
        QFETCH(Step, act);
        QFETCH(QList<Expect>, expected);
        QFETCH(Step, then);
        QFETCH(QList<Expect>, thenExpected);
        QFETCH(QList<Expect>, absent);

        // Comes before watch(), so what the setup makes is the starting state and not a change to
        // report.
        setup(m_base);
        Watched* w = watch();
        QVERIFY(w);
        const Recorder& r = *w->recorder;
        QVERIFY(settle(r, {root(), second()}));
        act(m_base);
        // A QVERIFY or QCOMPARE that fails inside a step returns from the step only. Without this
        // check the case would go on and wait out the full time for events that can't come.
        if (QTest::currentTestFailed())
            return;
        QByteArray missing;
        QTRY_VERIFY2_WITH_TIMEOUT(r.meets(m_base, expected, &missing), missing.constData(),
                                  kWaitMs);
        then(m_base);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(r.meets(m_base, thenExpected, &missing), missing.constData(),
                                  kWaitMs);
        // Drains through the second root because some rows remove the first or move it away.
        QVERIFY(drain(r, second()));
        for (const Expect& e : absent)
            QVERIFY2(!r.seen(at(m_base, e.path), e.flags), e.path.constData());
    }

    void reportsOverflowAsLostEvents()
    {
        // Set by the test and read in the hook, which may run on another thread. exchange(false)
        // lets one read only carry the false record.
        auto armed = std::make_shared<std::atomic<bool>>(false);
        Options options;
        options.hooks.afterRead = [armed](QByteArray& bytes) {
            if (!armed->exchange(false))
                return;
            // The record the kernel sends when its queue overflows: no watch descriptor, and a
            // name length of zero, so the bare struct is complete. It goes after the real bytes,
            // and the event for "f" in the same read must still come through.
            inotify_event overflow{};
            overflow.wd = -1;
            overflow.mask = IN_Q_OVERFLOW;
            bytes.append(reinterpret_cast<const char*>(&overflow), sizeof overflow);
        };
        Watched* w = watch(std::move(options));
        QVERIFY(w);
        // Armed only after the start; the write that follows causes the read that carries the
        // record. An overflow does not say where events were lost, so each root has to report it.
        armed->store(true);
        put(at(root(), "f"));
        QTRY_VERIFY_WITH_TIMEOUT(w->recorder->seen(root(), F::kernelDropped), kWaitMs);
        QVERIFY(w->recorder->seen(second(), F::kernelDropped));
        QVERIFY(w->recorder->seen(at(root(), "f"), F::itemCreated));
    }

    void watchLimitIsReportedOnceAndMonitoringGoesOn()
    {
        // Made before the start, so that the start itself meets the limit twice, at "full1" and at
        // "full2".
        mkdirs(at(root(), "a"));
        mkdirs(at(root(), "full1/x"));
        mkdirs(at(root(), "full2"));
        Options options;
        // Refuses by the last part of the path: "root/full1" gets ENOSPC, the error inotify gives
        // at the limit, while "root/a" goes to the real call.
        options.hooks.addWatch = [](int fd, const char* path, quint32 mask) {
            const char* slash = std::strrchr(path, '/');
            if (slash && std::strncmp(slash + 1, "full", 4) == 0) {
                errno = ENOSPC;
                return -1;
            }
            return ::inotify_add_watch(fd, path, mask);
        };
        // In place before the stream exists, since the start may already write the diagnostic.
        StderrCapture capture;
        Watched* w = watch(std::move(options));
        QVERIFY(w);
        const Recorder& r = *w->recorder;
        put(at(root(), "a/one"));
        QTRY_VERIFY_WITH_TIMEOUT(r.seen(at(root(), "a/one"), F::itemCreated), kWaitMs);
        // A third refusal, this time while the stream is running; it must not add a second
        // diagnostic.
        mkdirs(at(root(), "full3"));
        put(at(root(), "full1/unwatched"));
        put(at(root(), "a/two"));
        QTRY_VERIFY_WITH_TIMEOUT(r.seen(at(root(), "a/two"), F::itemCreated), kWaitMs);
        // "full3" is reported through the watch on its parent; being refused one of its own only
        // hides what happens inside it.
        QVERIFY(r.seen(at(root(), "full3"), F::itemCreated | F::itemIsDir));
        QVERIFY(drain(r, second()));

        QByteArrayList diagnostics;
        for (const QByteArray& line : capture.lines()) {
            if (line.startsWith("[FSEvents] "))
                diagnostics << line;
        }
        QCOMPARE(diagnostics.size(), 1);
        // Which of the refused folders is named is left open, so the test looks for their common
        // beginning.
        QVERIFY2(diagnostics[0].contains(root() + "/full"), diagnostics[0].constData());
        QVERIFY(diagnostics[0].contains("fs.inotify.max_user_watches"));
        QVERIFY(!r.seen(at(root(), "full1/unwatched")));
        // A shortfall must not ask for a rescan by any of these flags, on whichever path.
        constexpr quint32 rescan =
            F::mustScanSubDirs | F::userDropped | F::kernelDropped | F::rootChanged;
        for (const Recorder::Event& e : r.events)
            QVERIFY2((e.flags & rescan) == 0, e.path.constData());
    }

    // Folders the limit left unwatched are tried again, when a watch is freed and from
    // time to time, and followed once the limit allows; the shortfall is told as it
    // changes, with the system's limit.
    void watchLimitFoldersAreTriedAgain_data()
    {
        QTest::addColumn<bool>("freeAWatch"); // else the retry interval runs out
        QTest::newRow("a watch freed") << true;
        QTest::newRow("from time to time") << false;
    }
    void watchLimitFoldersAreTriedAgain()
    {
        QFETCH(bool, freeAWatch);
        mkdirs(at(root(), "a"));
        mkdirs(at(root(), "full1/x"));
        put(at(root(), "full1/x/before"));
        auto limited = std::make_shared<std::atomic<bool>>(true);
        // Guards the list, since the shortfall callback may run on another thread while the test
        // reads.
        auto told = std::make_shared<std::mutex>();
        auto shortfalls = std::make_shared<QList<WatchShortfall>>();
        Options options;
        // Looks for "/full" anywhere in the path, so "full1/x" is refused along with "full1" for
        // as long as the limit stands.
        options.hooks.addWatch = [limited](int fd, const char* path, quint32 mask) {
            if (limited->load() && std::strstr(path, "/full")) {
                errno = ENOSPC;
                return -1;
            }
            return ::inotify_add_watch(fd, path, mask);
        };
        // Keeps the two causes apart: with an hour between retries only the freed watch can bring
        // one about in time, and with 20 ms the timer does it without any watch being freed.
        options.hooks.watchRetryInterval =
            freeAWatch ? std::chrono::hours(1) : std::chrono::milliseconds(20);
        options.onShortfall = [told, shortfalls](const WatchShortfall& s) {
            std::lock_guard lock(*told);
            shortfalls->append(s);
        };
        const auto toldSoFar = [told, shortfalls] {
            std::lock_guard lock(*told);
            return *shortfalls;
        };
        StderrCapture capture;
        Watched* w = watch(std::move(options));
        QVERIFY(w);
        const Recorder& r = *w->recorder;
        qint64 limit = 0;
        {
            QFile file(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
            if (file.open(QIODevice::ReadOnly))
                limit = file.readAll().trimmed().toLongLong();
        }
        // Checked without waiting, so the shortfall has to be told by the time start() returns.
        // One folder is counted, not two: "full1/x" lies below "full1", which was refused first.
        QCOMPARE(toldSoFar(), (QList<WatchShortfall>{{1, limit}}));
        put(at(root(), "full1/x/unfollowed"));
        QVERIFY(drain(r, second()));
        QVERIFY(!r.seen(at(root(), "full1/x/unfollowed")));

        limited->store(false); // the limit is raised
        // The kernel drops the watch of a removed folder. rmdir() needs "a" to be empty, so this
        // case must not call settle(), which would leave a mark in it.
        if (freeAWatch)
            QCOMPARE(::rmdir(at(root(), "a").constData()), 0);
        // What the folder holds by then is reported, and it is followed from then on.
        QTRY_VERIFY_WITH_TIMEOUT(r.seen(at(root(), "full1/x/unfollowed"), F::itemCreated), kWaitMs);
        // No wait is needed: a folder is reported before what it holds, and the file in it has
        // already been seen.
        QVERIFY(r.seen(at(root(), "full1/x"), F::itemCreated | F::itemIsDir));
        // The end of the shortfall is told once, as no folders unwatched and a limit of 0. The
        // diagnostic is not repeated for it, as the count of lines below checks.
        QTRY_COMPARE(toldSoFar(), (QList<WatchShortfall>{{1, limit}, {0, 0}}));
        put(at(root(), "full1/x/after"));
        QTRY_VERIFY_WITH_TIMEOUT(r.seen(at(root(), "full1/x/after"), F::itemCreated), kWaitMs);
        qsizetype lines = 0;
        for (const QByteArray& line : capture.lines())
            lines += line.startsWith("[FSEvents] ");
        QCOMPARE(lines, 1);
    }

    // A folder whose path is too long for a system call is watched all the same.
    void folderWithAVeryLongPathIsWatched()
    {
        // Within the length Linux allows for one name, while the whole path grows beyond the 4096
        // bytes it takes in a call. Each level adds 201 bytes, the slash included.
        const QByteArray name(200, 'n');
        QByteArray deep = root();
        // The descent goes from one folder descriptor to the next with mkdirat() and openat(),
        // since calls with the full path would fail at the end. Only the deepest folder stays
        // open.
        int fd = ::open(root().constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(fd >= 0);
        while (deep.size() < 4200) {
            QCOMPARE(::mkdirat(fd, name.constData(), 0700), 0);
            const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
            QVERIFY(fd >= 0);
            deep += '/' + name;
        }
        // Followed by no settle(), which works with full paths; the folder has to be watched when
        // start() returns.
        Watched* w = watch();
        QVERIFY(w);
        const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0600);
        QVERIFY(file >= 0);
        ::close(file);
        ::close(fd);
        QTRY_VERIFY_WITH_TIMEOUT(w->recorder->seen(deep + "/deep.txt", F::itemCreated), kWaitMs);
    }

    // A start places its watches from several threads: every folder of a deep, a wide
    // and a branching tree is watched by the time it returns. When the watch limit is
    // met midway, each folder is watched, or named as unwatched, or lies below one
    // named; once the limit allows, the folders named are followed after all.
    void startWatchesEveryFolder_data()
    {
        QTest::addColumn<QByteArrayList>("folders"); // below the first root
        QTest::addColumn<int>("limit");              // watches of folders below the roots; -1: none
        // A single chain: "d", "d/d" and so on, 120 folders, each the parent of the next.
        QByteArrayList deep{"d"};
        while (deep.size() < 120)
            deep << deep.last() + "/d";
        QByteArrayList wide;
        for (int i = 0; i < 300; ++i)
            wide << "w" + QByteArray::number(i);
        // Eight chains of 25 folders, "b0", "b0/s1", "b0/s1/s2" and so on, 200 in all. A limit of
        // 100 thus runs out with half of them watched.
        QByteArrayList branching;
        for (int b = 0; b < 8; ++b) {
            branching << "b" + QByteArray::number(b);
            for (int d = 1; d < 25; ++d)
                branching << branching.last() + "/s" + QByteArray::number(d);
        }
        QTest::newRow("deep") << deep << -1;
        QTest::newRow("wide") << wide << -1;
        QTest::newRow("branching") << branching << -1;
        QTest::newRow("branching, limit met midway") << branching << 100;
        QTest::newRow("deep, limit met midway") << deep << 50;
    }
    void startWatchesEveryFolder()
    {
        QFETCH(QByteArrayList, folders);
        QFETCH(int, limit);
        for (const QByteArray& folder : folders)
            mkdirs(at(root(), folder));
        // Shared by the hook, which the start calls from several threads, and the test; the mutex
        // guards all the other fields.
        struct Seen {
            std::mutex mutex;
            int instance = -1;
            int watched = 0; // below the roots
            // A set, so a folder refused again at each retry still counts once.
            std::set<QByteArray> refused;
            bool limited = true;
            QList<WatchShortfall> told;
        };
        auto seen = std::make_shared<Seen>();
        Options options;
        options.hooks.addWatch = [seen, limit](int fd, const char* path, quint32 mask) {
            {
                std::lock_guard lock(seen->mutex);
                seen->instance = fd;
                // The count relies on the stream passing IN_DONT_FOLLOW for folders below the
                // roots but not for the roots themselves, which must get their watches whatever
                // the limit.
                if (mask & IN_DONT_FOLLOW) {
                    // Test and increment happen under one lock, so that however many threads ask
                    // at once, exactly `limit` folders get through.
                    if (limit >= 0 && seen->limited && seen->watched >= limit) {
                        seen->refused.insert(path);
                        errno = ENOSPC;
                        return -1;
                    }
                    ++seen->watched;
                }
            }
            // Called after the lock is released, so that the threads can be in the kernel at the
            // same time, as they would be without the hook.
            return ::inotify_add_watch(fd, path, mask);
        };
        options.hooks.watchRetryInterval = std::chrono::milliseconds(20);
        options.onShortfall = [seen](const WatchShortfall& s) {
            std::lock_guard lock(seen->mutex);
            seen->told.append(s);
        };
        StderrCapture capture;
        Watched* w = watch(std::move(options));
        QVERIFY(w);

        std::set<QByteArray> watchedPaths;
        {
            // Held through all the comparisons: a retry has to wait in the hook, and the counts
            // can't move between two checks.
            std::lock_guard lock(seen->mutex);
            // Linux lists one "inotify wd:" line here for each watch of the instance, a count that
            // does not depend on what the stream believes.
            QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(seen->instance));
            QVERIFY(info.open(QIODevice::ReadOnly));
            const int kernelWatches = int(info.readAll().count("inotify wd:"));
            QCOMPARE(kernelWatches, 2 + seen->watched); // the roots, and what the hook let by
            const qsizetype unwatched = qsizetype(seen->refused.size());
            if (limit < 0) {
                QCOMPARE(seen->watched, int(folders.size()));
                QVERIFY(seen->told.isEmpty());
            } else {
                QCOMPARE(seen->watched, limit);
                QVERIFY(unwatched > 0);
                // Retries run every 20 ms meanwhile, but as long as they change nothing they must
                // not tell the shortfall again.
                QCOMPARE(seen->told.size(), 1);
                QCOMPARE(seen->told.first().unwatchedFolders, unwatched);
            }
            // No folder is skipped unnamed: it, or a folder above it, was refused.
            int accounted = 0;
            // Climbs from each folder towards the root until it meets a refused one. In the deep
            // chain with a limit of 50 and parents watched before children, the 51st folder is
            // refused and folders 51 to 120 all lead to it: 70 accounted for, and with the 50
            // watched that makes 120.
            for (const QByteArray& folder : folders) {
                QByteArray path = at(root(), folder);
                while (path.size() > root().size() && !seen->refused.count(path))
                    path.truncate(path.lastIndexOf('/'));
                if (path.size() > root().size())
                    ++accounted;
            }
            QCOMPARE(accounted + seen->watched, int(folders.size()));
            seen->limited = false; // the limit is raised
        }
        // For the limited rows this waits for the retries: a mark made before its folder is
        // watched is reported as created when the folder is taken up.
        QVERIFY(settle(*w->recorder, {root(), second()}));
        qsizetype lines = 0;
        for (const QByteArray& line : capture.lines())
            lines += line.startsWith("[FSEvents] ");
        QCOMPARE(lines, limit < 0 ? 0 : 1);
    }

    // A stop while the start's threads place the watches ends them all: the start
    // returns, the stop returns after it, and none of them calls the system afterwards.
    void stopDuringAStartEndsIt()
    {
        // Eight chains 26 folders deep, enough to keep several threads busy.
        for (int b = 0; b < 8; ++b) {
            QByteArray folder = at(root(), "b" + QByteArray::number(b));
            for (int d = 0; d < 25; ++d)
                folder += "/s";
            mkdirs(folder);
        }
        // Holds the threads of the start inside the hook until the test lets them go. `entered`
        // tells that one has arrived, and `calls` counts all attempts, those for the roots
        // included.
        struct Gate {
            std::mutex mutex;
            std::condition_variable changed;
            bool entered = false;
            bool released = false;
            int calls = 0;
        };
        auto gate = std::make_shared<Gate>();
        Options options;
        options.hooks.addWatch = [gate](int fd, const char* path, quint32 mask) {
            std::unique_lock lock(gate->mutex);
            ++gate->calls;
            // The roots pass unhindered. The wait gives up the mutex, so that other threads can
            // come in and be held as well.
            if (mask & IN_DONT_FOLLOW) {
                gate->entered = true;
                gate->changed.notify_all();
                gate->changed.wait(lock, [&] { return gate->released; });
            }
            // The system call is made without the lock, so released threads don't hold each other
            // up.
            lock.unlock();
            return ::inotify_add_watch(fd, path, mask);
        };
        // Declared before the stream so that it outlives it. watch() can't be used here because it
        // starts the stream on the calling thread, which would then hang in the gate.
        Recorder recorder;
        std::unique_ptr<FileEventStream> stream =
            makeStream({root(), second()}, std::move(options), &recorder);
        QVERIFY(stream);
        std::thread starting([&] { stream->start(); });
        {
            std::unique_lock lock(gate->mutex);
            // Makes sure that the start is in the middle of placing watches when the stop is asked
            // for.
            gate->changed.wait(lock, [&] { return gate->entered; });
        }
        // On a thread of its own, because a stop that waits for the start would block this one
        // before it could open the gate. Whether the stop gets in before or after the opening is
        // left to chance, and both must work.
        std::thread stopping([&] { stream->stop(); });
        {
            std::lock_guard lock(gate->mutex);
            gate->released = true;
            gate->changed.notify_all();
        }
        starting.join();
        stopping.join();
        int callsAtStop = 0;
        {
            // Read after both threads have returned. Destroying the stream and running its
            // leftover jobs must not add to the count.
            std::lock_guard lock(gate->mutex);
            callsAtStop = gate->calls;
        }
        stream.reset();
        QCoreApplication::sendPostedEvents();
        std::lock_guard lock(gate->mutex);
        QCOMPARE(gate->calls, callsAtStop);
        QVERIFY2(recorder.fault.isEmpty(), qPrintable(recorder.fault));
    }

    void watchesFollowMoves_data()
    {
        QTest::addColumn<Step>("act");
        QTest::addColumn<Expect>("outcome");
        // The case begins with four watches: both roots, "root/d" and "root/d/sub". Moving "d" out
        // leaves 2, moving it within keeps 4, and losing the whole first root leaves 1, the one on
        // "second".
        QTest::addColumn<int>("watches");
        QTest::newRow("folder moved out")
            << Step([](const QByteArray& b) { move(at(b, "root/d"), at(b, "outside/d")); })
            << Expect{"root/d", F::itemRenamed} << 2;
        QTest::newRow("folder moved within")
            << Step([](const QByteArray& b) { move(at(b, "root/d"), at(b, "second/d")); })
            << Expect{"second/d/sub", F::itemCreated} << 4;
        QTest::newRow("root moved away")
            << Step([](const QByteArray& b) { move(at(b, "root"), at(b, "outside/gone")); })
            << Expect{"root", F::rootChanged} << 1;
    }

    // The kernel's own count of the stream's watches: none is lost or left behind.
    void watchesFollowMoves()
    {
        QFETCH(Step, act);
        QFETCH(Expect, outcome);
        QFETCH(int, watches);
        mkdirs(at(root(), "d/sub"));
        // The hook is the only place where the test learns the inotify descriptor, which it needs
        // to find the kernel's own list.
        auto instance = std::make_shared<std::atomic<int>>(-1);
        Options options;
        options.hooks.addWatch = [instance](int fd, const char* path, quint32 mask) {
            instance->store(fd);
            return ::inotify_add_watch(fd, path, mask);
        };
        Watched* w = watch(std::move(options));
        QVERIFY(w);
        const auto count = [&] {
            QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(instance->load()));
            // No valid count, so that the comparison fails instead of passing for a stream without
            // watches.
            if (!info.open(QIODevice::ReadOnly))
                return -1;
            return int(info.readAll().count("inotify wd:"));
        };
        QCOMPARE(count(), 4);
        act(m_base);
        QTRY_VERIFY_WITH_TIMEOUT(w->recorder->seen(at(m_base, outcome.path), outcome.flags),
                                 kWaitMs);
        // Gives the stream time to finish with the move. The mark goes into the second root, as
        // the first may be gone, and being a file it adds no watch.
        QVERIFY(drain(*w->recorder, second()));
        QCOMPARE(count(), watches);
    }

    // Watches are scarce system-wide: none where the rules leave nothing indexed, also
    // for folders made or moved there later.
    void noWatchesWhereNothingIsIndexed()
    {
        for (const char* folder : {"keep/sub", "ex/deep/er", ".hidden/x", "Tool.app/Contents"})
            mkdirs(at(root(), folder));
        IndexConfiguration config;
        config.excludedPaths = {QFile::decodeName(at(root(), "ex"))};
        config.skipHiddenFiles = true;
        // The third root lies inside the excluded folder, to check that being a root does not earn
        // it a watch.
        const IndexRules rules({root(), second(), at(root(), "ex/deep")}, config);
        auto instance = std::make_shared<std::atomic<int>>(-1);
        Options options;
        options.hooks.addWatch = [instance](int fd, const char* path, quint32 mask) {
            instance->store(fd);
            return ::inotify_add_watch(fd, path, mask);
        };
        // Captures a copy of the rules, so the callback does not depend on the local variable.
        options.watchesFolder = [rules](const QByteArray& f) { return rules.listsContentsOf(f); };
        Watched* w = watch(std::move(options), {root(), second(), at(root(), "ex/deep")});
        QVERIFY(w);
        const auto watched = [&] {
            QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(instance->load()));
            if (!info.open(QIODevice::ReadOnly))
                return -1;
            return int(info.readAll().count("inotify wd:"));
        };
        // The two roots, keep and keep/sub; the excluded root is not watched at all.
        QCOMPARE(watched(), 4);
        // Brings the count from 4 to 5. ".later" is reported by its parent's watch but gets none
        // itself, and as it is made last, "keep/new" has been dealt with once it is seen.
        mkdirs(at(root(), "keep/new"));
        mkdirs(at(root(), ".later"));
        QTRY_VERIFY_WITH_TIMEOUT(w->recorder->seen(at(root(), ".later"), F::itemCreated), kWaitMs);
        QVERIFY(drain(*w->recorder, second()));
        QCOMPARE(watched(), 5);
        // The folder stays below a root but takes a hidden name, so its watch has to be given up:
        // 5 becomes 4.
        move(at(root(), "keep/sub"), at(root(), ".gone"));
        QTRY_VERIFY_WITH_TIMEOUT(w->recorder->seen(at(root(), ".gone"), F::itemRenamed), kWaitMs);
        QVERIFY(drain(*w->recorder, second()));
        QCOMPARE(watched(), 4);
    }

    void resumeAsksForRescan_data()
    {
        QTest::addColumn<FileEventId>("since");
        QTest::addColumn<bool>("rescan");
        // Milliseconds times 1000, so the clock is compared with identifiers in microseconds.
        // Doubling it gives an identifier that no clock-based numbering would have reached yet.
        const FileEventId clockNow = FileEventId(QDateTime::currentMSecsSinceEpoch()) * 1000;
        QTest::newRow("from now") << kFileEventSinceNow << false;
        QTest::newRow("from an old identifier") << FileEventId(42) << true;
        QTest::newRow("from one ahead of the clock") << clockNow * 2 << true;
    }

    void resumeAsksForRescan()
    {
        QFETCH(FileEventId, since);
        QFETCH(bool, rescan);
        const FileEventId clockBefore = FileEventId(QDateTime::currentMSecsSinceEpoch()) * 1000;
        Options options;
        options.since = since;
        Watched* w = watch(options);
        QVERIFY(w);
        const Recorder& r = *w->recorder;
        QVERIFY(drain(r, root()));
        if (rescan) {
            QVERIFY(r.batchSizes.size() >= 2);
            // The first batch holds the requests for both roots and nothing else, in the order in
            // which the roots were given.
            QCOMPARE(r.batchSizes[0], 2);
            QCOMPARE(r.events[0].path, root());
            QCOMPARE(r.events[1].path, second());
            // Compared as a whole and not by mask: the request must carry no other flag.
            QCOMPARE(r.events[0].flags, quint32(F::mustScanSubDirs));
            QCOMPARE(r.events[1].flags, quint32(F::mustScanSubDirs));
            // For the row ahead of the clock this means that numbering goes on from `since` and
            // does not fall back to the current time.
            QVERIFY(r.events[0].id > since);
        } else {
            for (const Recorder::Event& e : r.events)
                QVERIFY((e.flags & F::mustScanSubDirs) == 0);
        }
        // Above the clock too, so that identifiers keep growing from one run to the next.
        QVERIFY(r.events[0].id > clockBefore);
    }

    void resumeWithinTheRunNeedsNoRescan()
    {
        // The owner replaces a stream with one that starts from the last identifier the
        // old one reported: nothing was missed, so no rescan (which would rebuild again).
        Watched* first = watch();
        QVERIFY(first);
        QVERIFY(drain(*first->recorder, root()));
        // The drain before this guarantees at least one event, without which last() would have
        // nothing to return.
        const FileEventId last = first->recorder->events.last().id;
        // The old stream is gone before the new one is made, but its recorder stays in m_watched;
        // cleanup() copes with the empty stream pointer.
        first->stream.reset();

        Options options;
        options.since = last;
        Watched* next = watch(options);
        QVERIFY(next);
        QVERIFY(drain(*next->recorder, root()));
        for (const Recorder::Event& e : next->recorder->events) {
            QVERIFY((e.flags & F::mustScanSubDirs) == 0);
            QVERIFY(e.id > last);
        }
    }

    void noDeferDeliversTheFirstEventAtOnce()
    {
        Options options;
        options.latency = 30;
        options.flags |= FileEventStreamFlag::noDefer;
        Watched* w = watch(options);
        QVERIFY(w);
        put(at(root(), "f"));
        // Well before the latency: only an undeferred delivery can arrive in time.
        QTRY_VERIFY_WITH_TIMEOUT(w->recorder->seen(at(root(), "f"), F::itemCreated), 10000);
    }

    void nothingIsDeliveredAfterStop()
    {
        Watched* stopped = watch();
        QVERIFY(stopped);
        QVERIFY(settle(*stopped->recorder, {root()}));
        stopped->stream->stop();
        QCoreApplication::sendPostedEvents(); // batches posted before the stop
        const qsizetype before = stopped->recorder->events.size();
        // A second stream proves the changes were made and would have been reported.
        Watched* witness = watch();
        QVERIFY(witness);
        put(at(root(), "after-stop"));
        // The mark is made after "after-stop", so once the witness has it, the earlier change has
        // gone through as well. settle() would not do here, as its mark in this root exists
        // already.
        QVERIFY(drain(*witness->recorder, root()));
        QCoreApplication::sendPostedEvents();
        // Compares the number of events, so that anything at all coming from the stopped stream
        // fails, not only the file asked for below.
        QCOMPARE(stopped->recorder->events.size(), before);
        QVERIFY(!stopped->recorder->seen(at(root(), "after-stop")));
    }

    // Nothing was followed while stopped, so a restart begins with a rescan.
    void restartAsksForRescan()
    {
        Watched* w = watch();
        QVERIFY(w);
        const Recorder& r = *w->recorder;
        QVERIFY(drain(r, root()));
        w->stream->stop();
        QCoreApplication::sendPostedEvents();
        // The place of the first event after the restart. The recorder stays the same, so it also
        // checks that identifiers keep growing across the stop.
        const qsizetype before = r.events.size();
        QVERIFY(w->stream->start());
        QVERIFY(drain(r, root()));
        QCOMPARE(r.events[before].path, root());
        QCOMPARE(r.events[before].flags, quint32(F::mustScanSubDirs));
        QCOMPARE(r.events[before + 1].path, second());
        QCOMPARE(r.events[before + 1].flags, quint32(F::mustScanSubDirs));
    }

    // Batches still queued when the stream goes call nothing, and what the callback
    // holds is released with the stream.
    void destroyingReleasesTheCallback()
    {
        // Its use count shows how many copies of the callback are alive.
        auto held = std::make_shared<int>(0);
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto jobs = std::make_shared<std::vector<std::function<void()>>>();
        auto jobsLock = std::make_shared<std::mutex>();
        FileEventStream::Parameters parameters;
        parameters.paths = {root()};
        parameters.latency = 0;
        parameters.callback = [held, calls](const FileEventBatch&) { ++*calls; };
        auto stream = inotifyFileEventStreamFactory()(std::move(parameters));
        QVERIFY(stream);
        // Keeps the jobs instead of running them, so that batches are certain to be waiting when
        // the stream is destroyed. The lock is needed because the stream may post from a thread of
        // its own.
        stream->setDispatchQueue([jobs, jobsLock](std::function<void()> job) {
            std::lock_guard lock(*jobsLock);
            jobs->push_back(std::move(job));
        });
        QVERIFY(stream->start());
        put(at(root(), "f"));
        const auto posted = [&] {
            std::lock_guard lock(*jobsLock);
            return !jobs->empty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(posted(), kWaitMs);
        // One owner is this function and the other the stream's callback; a waiting job must not
        // hold a copy of its own.
        QCOMPARE(held.use_count(), 2);
        stream.reset();
        // Drops to 1 while the jobs are still waiting, so they don't keep the callback alive
        // either.
        QCOMPARE(held.use_count(), 1);
        // Runs the jobs too late on purpose: each must notice that its stream is gone and do
        // nothing.
        for (const auto& job : *jobs)
            job();
        QCOMPARE(calls->load(), 0);
    }

    void startRefusals_data()
    {
        QTest::addColumn<QByteArrayList>("roots");
        QTest::addColumn<bool>("withQueue");
        QTest::addColumn<bool>("started");
        QTest::newRow("missing folder") << QByteArrayList{"missing"} << true << false;
        QTest::newRow("relative path") << QByteArrayList{"relative/path"} << true << false;
        QTest::newRow("a file") << QByteArrayList{"file"} << true << false;
        QTest::newRow("no roots") << QByteArrayList{} << true << false;
        QTest::newRow("no queue") << QByteArrayList{"root"} << false << false;
        // One usable root is enough for a start; the missing one does not spoil it.
        QTest::newRow("one of two missing") << QByteArrayList{"missing", "root"} << true << true;
    }

    void startRefusals()
    {
        QFETCH(QByteArrayList, roots);
        QFETCH(bool, withQueue);
        QFETCH(bool, started);
        put(at(m_base, "file"));
        for (QByteArray& path : roots) {
            // The relative path has to reach the stream as it is; the other names are made
            // absolute.
            if (path != "relative/path")
                path = at(m_base, path);
        }
        Recorder recorder;
        // Made directly, because watch() would put the usual roots in place of an empty list. The
        // stream itself is created for unusable roots too; it is start() that refuses.
        auto stream = makeStream(roots, {}, &recorder);
        QVERIFY(stream);
        if (!withQueue)
            stream->setDispatchQueue({});
        QCOMPARE(stream->start(), started);
        // Has to work on a stream that runs as well as on one that never started.
        stream->invalidate();
        QVERIFY(!stream->start()); // invalidated for good
    }
};

// Gives a QCoreApplication without a display; mainThreadQueue() posts its jobs to that object. The
// moc output is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_InotifyEventStream)
#include "tst_InotifyEventStream.moc"
