/*
 * Checks an executor that runs jobs one at a time on its own thread and returns a future for each
 * job given to run(). The tests follow results and exceptions back to the caller, then the
 * shutdown, which lets the running job end, cancels the queued one and makes post() return false.
 */
#include "Core/Support/SerialExecutor.h"

#include <atomic>
#include <QtTest>
#include <stdexcept>

using namespace zs;

class TestSerialExecutor : public QObject {
    Q_OBJECT
private slots:
    void runsInOrderOnItsThread();
    void carriesExceptions();
    void continuesOnTheCallersThread();
    void shutdownCancelsQueuedJobs();
};

void TestSerialExecutor::runsInOrderOnItsThread()
{
    SerialExecutor executor(QStringLiteral("test"));
    // Needs no lock: only jobs on the executor's single thread append to it, and the test reads it
    // after all the futures have finished.
    QList<int> order;
    QList<QFuture<void>> futures;
    for (int i = 0; i < 100; ++i) {
        futures << executor.run([&order, &executor, i] {
            QVERIFY(executor.isCurrentThread());
            order << i;
        });
    }
    for (auto& f : futures)
        f.waitForFinished();
    QCOMPARE(order.size(), 100);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(order.at(i), i);
    QVERIFY(!executor.isCurrentThread());
}

void TestSerialExecutor::carriesExceptions()
{
    SerialExecutor executor(QStringLiteral("test"));
    QFuture<int> f = executor.run([]() -> int { throw std::runtime_error("boom"); });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.result());
    // A job that threw does not stop the executor; the next one still runs.
    QCOMPARE(executor.run([] { return 7; }).result(), 7);
}

void TestSerialExecutor::continuesOnTheCallersThread()
{
    SerialExecutor executor(QStringLiteral("test"));
    QThread* seen = nullptr;
    int value = 0;
    // With this as context the continuation runs on the test's thread, once the wait below
    // processes events.
    executor.run([] { return 42; }).then(this, [&](int v) {
        seen = QThread::currentThread();
        value = v;
    });
    QTRY_COMPARE(value, 42);
    QCOMPARE(seen, QThread::currentThread());
}

void TestSerialExecutor::shutdownCancelsQueuedJobs()
{
    auto executor = std::make_unique<SerialExecutor>(QStringLiteral("test"));
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    QFuture<void> running = executor->run([&] {
        started = true;
        while (!release)
            QThread::yieldCurrentThread();
    });
    // Stays queued, because the job before it spins until it is released.
    QFuture<int> queued = executor->run([] { return 1; });
    QTRY_VERIFY(started.load());
    // Needs its own thread, since shutdown() keeps this one waiting for the running job.
    std::thread releaser([&] {
        // Posting fails once shutdown has begun; only then may the job end.
        while (executor->post([] {}))
            QThread::yieldCurrentThread();
        release = true;
    });
    executor->shutdown();
    releaser.join();
    QVERIFY(running.isFinished());
    QVERIFY(queued.isCanceled());
    QVERIFY(!executor->post([] {}));
}

QTEST_GUILESS_MAIN(TestSerialExecutor)
#include "tst_SerialExecutor.moc"
