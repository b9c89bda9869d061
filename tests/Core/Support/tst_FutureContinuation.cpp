/*
 * Checks whenFinished(), which hands the end of a future to a callback as a value, an error or a
 * cancellation. The tests end a promise by hand, on this thread or on another, and then run the
 * event loop, because the callback is delivered on the context object's thread and not from inside
 * the finishing call. If the context is destroyed first, the callback is dropped.
 */
#include "Core/Support/ErrorDescription.h"
#include "Core/Support/FutureContinuation.h"

#include <QPromise>
#include <QTest>
#include <QThread>
#include <stdexcept>
#include <thread>

using namespace zs;

class tst_FutureContinuation : public QObject {
    Q_OBJECT

private slots:
    void outcomeOfFinishedFuture_data();
    void outcomeOfFinishedFuture();
    void runsOnContextThreadForAnotherThreadsFuture();
    void neverRunsAfterContextIsDestroyed();
};

void tst_FutureContinuation::outcomeOfFinishedFuture_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("value") << "value";
    QTest::newRow("exception") << "exception";
    QTest::newRow("cancelled") << "cancelled";
}

void tst_FutureContinuation::outcomeOfFinishedFuture()
{
    QFETCH(QString, ending);
    QObject context;
    std::optional<FutureOutcome<int>> seen;
    {
        // The promise is gone before the callback runs, so the outcome must not depend on it.
        QPromise<int> promise;
        promise.start();
        whenFinished(promise.future(), &context, [&](FutureOutcome<int> o) { seen = o; });
        if (ending == "value")
            promise.addResult(42);
        else if (ending == "exception")
            promise.setException(std::make_exception_ptr(std::runtime_error("索引已损坏")));
        else
            promise.future().cancel();
        promise.finish();
    }
    QVERIFY(!seen); // never from inside the call that finished the future
    QTRY_VERIFY(seen.has_value());
    // Just one of the three holds in each row: a cancelled future has neither a value nor an
    // error.
    QCOMPARE(seen->value.has_value(), ending == "value");
    QCOMPARE(static_cast<bool>(seen->error), ending == "exception");
    QCOMPARE(seen->isCancelled(), ending == "cancelled");
    if (ending == "value")
        QCOMPARE(*seen->value, 42);
    if (ending == "exception")
        QCOMPARE(localizedDescription(seen->error), QString("索引已损坏"));
}

void tst_FutureContinuation::runsOnContextThreadForAnotherThreadsFuture()
{
    QObject context;
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    QThread* ranOn = nullptr;
    whenFinished(promise->future(), &context, [&](FutureOutcome<int> o) {
        ranOn = o.value ? QThread::currentThread() : nullptr;
    });
    std::thread worker([promise] {
        promise->addResult(1);
        promise->finish();
    });
    // Once the worker has ended, only this thread is left to run the callback, and it does so when
    // the wait below processes events.
    worker.join();
    QTRY_VERIFY(ranOn != nullptr);
    QCOMPARE(ranOn, QThread::currentThread());
}

void tst_FutureContinuation::neverRunsAfterContextIsDestroyed()
{
    QPromise<int> promise;
    promise.start();
    bool ran = false;
    auto context = std::make_unique<QObject>();
    whenFinished(promise.future(), context.get(), [&](FutureOutcome<int>) { ran = true; });
    context.reset();
    promise.addResult(1);
    promise.finish();
    // Several rounds give a callback that had wrongly survived its context the chance to run.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    QVERIFY(!ran);
}

QTEST_GUILESS_MAIN(tst_FutureContinuation)
#include "tst_FutureContinuation.moc"
