/*
 * Exercises the monitor on two levels. The first tests call the static deliver() directly with
 * hand-made batches and check how event bits become item types, rescan requests and a reported id.
 * The later ones run a monitor over a fake stream source, whose factory records the parameters of
 * the streams it makes, and check starting, stopping, refusal and delivery through the owner's
 * queue. Where a handler or a start may run on another thread, results are held in atomics and
 * polled instead of being read once.
 */
#include "Core/Index/FSEventsMonitor.h"
#include "support/FakeFileEventStream.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <QSignalSpy>
#include <QTest>
#include <thread>

using namespace zs;
using zs::test::Changed;
using zs::test::FakeFileEventSource;
using Type = FSEventItem::EventType;
using E = FileEvent;

namespace {

// Collects what deliver() hands to its three callbacks. handlerCalls is kept beside items because
// the lists are joined: an empty items alone could not tell a call with an empty list from no call
// at all.
struct Outcome {
    QList<FSEventItem> items;
    QList<FileEventId> ids;
    QList<FSEventRescanRequest> requests;
    int handlerCalls = 0;
};

// The callbacks write into a local by reference and the result is returned at once, so this relies
// on deliver() making its calls before it returns.
Outcome deliverBatch(const FileEventBatch& batch)
{
    Outcome out;
    FSEventsMonitor::deliver(
        batch,
        [&](const QList<FSEventItem>& items) {
            ++out.handlerCalls;
            out.items += items;
        },
        [&](FileEventId id) { out.ids.append(id); },
        [&](const FSEventRescanRequest& r) { out.requests.append(r); });
    return out;
}

} // namespace

class tst_FSEventsMonitor : public QObject {
    Q_OBJECT

private slots:
    // The rows fix an order of precedence: created wins over removed, removed over renamed, and
    // whatever has none of these is modified. So 0x300 (0x100 created with 0x200 removed) gives
    // created, while 0xA00 (0x200 with 0x800 renamed) gives removed.
    void typeByFlags_data()
    {
        QTest::addColumn<Changed>("event");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<int>("type");
        QTest::newRow("created") << Changed{E::created} << quint32(0x100) << int(Type::created);
        QTest::newRow("created and removed")
            << Changed{E::created | E::removed} << quint32(0x300) << int(Type::created);
        QTest::newRow("removed and renamed")
            << Changed{E::removed | E::renamedFrom} << quint32(0xA00) << int(Type::removed);
        // Both directions of a rename end up as the same 0x800 bit, so the flags word does not
        // tell the old path from the new one; this row and the next differ only in the file or
        // folder bit.
        QTest::newRow("renamed") << Changed{E::renamedTo, E::file} << quint32(0x800 | 0x10000)
                                 << int(Type::renamed);
        QTest::newRow("renamed away, a folder")
            << Changed{E::renamedFrom, E::folder} << quint32(0x800 | 0x20000) << int(Type::renamed);
        QTest::newRow("modified only")
            << Changed{E::modified} << quint32(0x1000) << int(Type::modified);
        QTest::newRow("no item bit")
            << Changed{E::attributesChanged} << quint32(0x400) << int(Type::modified);
        QTest::newRow("link's attributes")
            << Changed{E::modified | E::attributesChanged, E::symlink} << quint32(0x41400)
            << int(Type::modified);
        // Bits for both kinds may be set in one word. They do not affect the type, which comes
        // from 0x100 within 0x300.
        QTest::newRow("file replaced by a folder")
            << Changed{E::removed | E::created, E::file | E::folder} << quint32(0x30300)
            << int(Type::created);
        QTest::newRow("none at all") << Changed{} << quint32(0) << int(Type::modified);
    }
    void typeByFlags()
    {
        QFETCH(Changed, event);
        QFETCH(quint32, flags);
        QFETCH(int, type);
        const Outcome out = deliverBatch(FakeFileEventSource::batch({"/r/a"}, {event}, {7}));
        QCOMPARE(out.items.size(), 1);
        QCOMPARE(int(out.items[0].type), type);
        QCOMPARE(out.items[0].flags, flags); // the whole word travels unchanged
        QCOMPARE(out.items[0].path, QByteArray("/r/a"));
        QCOMPARE(out.ids, QList<FileEventId>{7});
        QVERIFY(out.requests.isEmpty());
    }

    // When several reasons are set in one event, a single one is reported: subtree before user,
    // and kernel before user. For example 0x6 is 0x4 with 0x2 and yields the kernel text. The
    // request still carries the full word, as the user row shows with its extra created bit.
    void rescanDiscardsTheBatch_data()
    {
        QTest::addColumn<Changed>("event");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QString>("reason");
        QTest::newRow("subtree") << Changed{E::rescanNeeded} << quint32(0x1)
                                 << "FSEvents requested a full subtree scan";
        QTest::newRow("subtree beats user")
            << Changed{E::rescanNeeded | E::deliveryDropped} << quint32(0x3)
            << "FSEvents requested a full subtree scan";
        QTest::newRow("kernel") << Changed{E::overflow} << quint32(0x4)
                                << "FSEvents kernel queue dropped events";
        QTest::newRow("kernel beats user")
            << Changed{E::overflow | E::deliveryDropped} << quint32(0x6)
            << "FSEvents kernel queue dropped events";
        QTest::newRow("user") << Changed{E::deliveryDropped | E::created} << quint32(0x2 | 0x100)
                              << "FSEvents user queue dropped events";
        QTest::newRow("root changed")
            << Changed{E::rootChanged} << quint32(0x20) << "FSEvents detected a root path change";
    }
    void rescanDiscardsTheBatch()
    {
        QFETCH(Changed, event);
        QFETCH(quint32, flags);
        QFETCH(QString, reason);
        // Second of three events raises it: nothing of the batch gets through.
        const Outcome out = deliverBatch(FakeFileEventSource::batch(
            {"/r/a", "/r", "/r/c"}, {{E::created}, event, {E::removed}}, {5, 6, 9}));
        QCOMPARE(out.handlerCalls, 0);
        // Id 9 belongs to a later, ordinary event of the same batch, yet it must not be reported
        // either, since the items up to it were never handed over.
        QVERIFY(out.ids.isEmpty());
        QCOMPARE(out.requests.size(), 1);
        QCOMPARE(out.requests[0].reason, reason);
        QCOMPARE(out.requests[0].flags, flags);
    }

    void identifiersAndMissingPaths()
    {
        // Highest id of the batch, reported before the items.
        QStringList order;
        // The highest id, 11, sits in the middle, so taking the first or the last id would fail
        // here. The rescan callback is left empty because no event in this batch asks for one.
        FSEventsMonitor::deliver(
            FakeFileEventSource::batch({"/a", "/b", "/c"},
                                       {{E::created}, {E::created}, {E::created}}, {3, 11, 4}),
            [&](const QList<FSEventItem>&) { order << "items"; },
            [&](FileEventId id) { order << QString::number(id); }, {});
        QCOMPARE(order, (QStringList{"11", "items"}));

        // All ids 0: items, no id.
        Outcome zero = deliverBatch(FakeFileEventSource::batch({"/a"}, {{E::created}}, {0}));
        QCOMPARE(zero.items.size(), 1);
        QVERIFY(zero.ids.isEmpty());

        // More events than paths: the extra ones count for nothing, not even a rescan.
        Outcome extra = deliverBatch(
            FakeFileEventSource::batch({"/a"}, {{E::created}, {E::overflow}}, {1, 99}));
        // The second event would change both results if it were counted: 99 would be the highest
        // id, and its overflow would turn the batch into a rescan request.
        QCOMPARE(extra.items.size(), 1);
        QCOMPARE(extra.ids, QList<FileEventId>{1});
        QVERIFY(extra.requests.isEmpty());

        // No paths at all: nothing.
        Outcome none = deliverBatch(FakeFileEventSource::batch({}, {{E::created}}, {1}));
        QCOMPARE(none.handlerCalls, 0);
        QVERIFY(none.ids.isEmpty());
    }

    void startAndStop()
    {
        FakeFileEventSource source;
        // Atomic and polled below, because the handler may run outside the test's thread.
        std::atomic<int> batches = 0;
        auto monitor = std::make_unique<FSEventsMonitor>(
            0.25, [&](const QList<FSEventItem>&) { ++batches; }, source.factory());

        // With no paths to watch the factory is not even called, and the monitor stays stopped.
        monitor->start({}, kFileEventSinceNow);
        QVERIFY(!monitor->isRunning());
        QVERIFY(source.made().isEmpty());

        monitor->start({"/one"}, 42);
        QVERIFY(monitor->isRunning());
        monitor->start({"/two"}, kFileEventSinceNow); // already running: ignored
        // The ignored start makes no second stream, and the first keeps its own path and starting
        // id.
        QCOMPARE(source.made().size(), 1);
        const auto parameters = source.made().first();
        QCOMPARE(parameters.paths, QByteArrayList{"/one"});
        QCOMPARE(parameters.sinceWhen, FileEventId(42));
        QCOMPARE(parameters.latency, 0.25);
        QCOMPARE(parameters.flags, quint32(FileEventStreamFlag::noDefer));

        QVERIFY(source.deliver(FakeFileEventSource::batch({"/one/f"}, {{E::created}})));
        QTRY_COMPARE(batches.load(), 1);

        monitor->stop();
        QVERIFY(!monitor->isRunning());
        QCOMPARE(source.running(), 0);
        monitor->stop(); // stopped already: nothing

        // A stopped monitor starts again with a fresh stream.
        monitor->start({"/one"}, kFileEventSinceNow);
        QCOMPARE(source.running(), 1);
        monitor.reset(); // releasing a running monitor stops its stream
        QCOMPARE(source.running(), 0);
    }

    // On the owner's queue the actions run as the owner's jobs, and a batch still
    // waiting there when the monitor stops is dropped.
    void ownersQueue()
    {
        FakeFileEventSource source;
        // The queue and seen are declared before the monitor so that they outlive it: its
        // callbacks refer to both.
        std::deque<std::function<void()>> queue;
        QByteArrayList seen;
        FSEventsMonitor monitor(
            0.1,
            [&](const QList<FSEventItem>& items) {
                for (const FSEventItem& item : items)
                    seen << item.path;
            },
            source.factory());
        monitor.setDeliveryQueue(
            [&](std::function<void()> job) { queue.push_back(std::move(job)); });
        monitor.start({"/r"}, kFileEventSinceNow);
        QVERIFY(source.deliver(FakeFileEventSource::batch({"/r/a"}, {{E::created}})));
        QVERIFY(source.deliver(FakeFileEventSource::batch({"/r/b"}, {{E::created}})));
        // Each batch becomes a job of its own, and nothing reaches the handler until the owner
        // runs that job.
        QCOMPARE(queue.size(), size_t(2));
        QVERIFY(seen.isEmpty());

        // The job is run but not popped, so back() below is still the second batch's job.
        queue.front()();
        QCOMPARE(seen, QByteArrayList{"/r/a"});
        monitor.stop();
        // Running the leftover job after the stop is harmless to the owner: the handler is not
        // called, and "/r/b" never shows up in seen.
        queue.back()();
        QCOMPARE(seen, QByteArrayList{"/r/a"});
    }

    // A stream goes on using the callbacks that were set when it started; replacing one while it
    // runs does not affect it. The item handler is empty here, and the id is still reported.
    void actionsAreTakenAtStart()
    {
        FakeFileEventSource source;
        FSEventsMonitor monitor(0.5, {}, source.factory());
        std::atomic<FileEventId> first = 0, later = 0;
        monitor.setOnLatestEventID([&](FileEventId id) { first = id; });
        monitor.start({"/r"}, kFileEventSinceNow);
        monitor.setOnLatestEventID([&](FileEventId id) { later = id; });
        QVERIFY(source.deliver(FakeFileEventSource::batch({"/r/x"}, {{E::modified}}, {77})));
        QTRY_COMPARE(first.load(), FileEventId(77));
        // Checked only after 77 has arrived in first; earlier, a zero could just mean that the
        // batch was still on its way.
        QCOMPARE(later.load(), FileEventId(0));
    }

    // A stream can be refused at two points, when the factory makes it and when it is started.
    // Both must leave the monitor stopped and able to start again.
    void refusedStreamLeavesItStopped_data()
    {
        QTest::addColumn<bool>("refuseCreate");
        QTest::newRow("cannot create") << true;
        QTest::newRow("cannot start") << false;
    }
    void refusedStreamLeavesItStopped()
    {
        QFETCH(bool, refuseCreate);
        FakeFileEventSource source;
        (refuseCreate ? source.setRefuseCreate(true) : source.setRefuseStart(true));
        FSEventsMonitor monitor(0.5, {}, source.factory());
        monitor.start({"/r"}, kFileEventSinceNow);
        QVERIFY(!monitor.isRunning());
        QCOMPARE(source.running(), 0);
        // A later start tries again.
        source.setRefuseCreate(false);
        source.setRefuseStart(false);
        monitor.start({"/r"}, kFileEventSinceNow);
        QVERIFY(monitor.isRunning());
    }

    void stopCutsASlowStartShort()
    {
        // A stream whose start takes until it is told to stop, like one placing
        // watches on a huge tree.
        struct SlowStream : FileEventStream {
            std::mutex mutex;
            std::condition_variable wake;
            // Polled by the test's thread without the lock, hence atomic, whereas stopped is read
            // and written only under the mutex.
            std::atomic<bool> starting = false;
            bool stopped = false;
            void setDispatchQueue(FileEventQueue) override {}
            bool start() override
            {
                starting = true;
                std::unique_lock lock(mutex);
                // Waiting on the condition, not on the bare wake-up, means a stop() that comes
                // before the wait is not lost.
                wake.wait(lock, [this] { return stopped; });
                return true;
            }
            void stop() override
            {
                std::lock_guard lock(mutex);
                stopped = true;
                wake.notify_all();
            }
            void invalidate() override {}
        };
        // A borrowed pointer, set on the starter thread and read on the test's; the stream itself
        // is owned through the unique_ptr the factory returns.
        std::atomic<SlowStream*> made = nullptr;
        FSEventsMonitor monitor(0.5, {}, [&](FileEventStream::Parameters) {
            auto stream = std::make_unique<SlowStream>();
            made = stream.get();
            return std::unique_ptr<FileEventStream>(std::move(stream));
        });
        std::thread starter([&] { monitor.start({"/r"}, kFileEventSinceNow); });
        // The stop must come once the stream is inside start(), as that is the case under test.
        // The null check covers the time before the factory has run.
        QTRY_VERIFY(made.load() && made.load()->starting);
        monitor.stop(); // returns although the start has not finished by itself
        starter.join();
        // The stream's start() returns true even when a stop released it, so the state is checked
        // after one more stop, made once the starter thread has ended.
        monitor.stop();
        QVERIFY(!monitor.isRunning());
    }

    void noFactoryMeansNoStream()
    {
        // Calling an empty std::function throws, so start() has to notice the missing factory and
        // simply stay stopped.
        FSEventsMonitor monitor(0.5, {}, {});
        monitor.start({"/r"}, kFileEventSinceNow);
        QVERIFY(!monitor.isRunning());
    }
};

// No GUI is needed, so a core application is enough. The moc output is included below because the
// Q_OBJECT class is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(tst_FSEventsMonitor)
#include "tst_FSEventsMonitor.moc"
