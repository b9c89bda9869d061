/*
 * Runs a RetryingIndexController on top of a real FileIndexActor in a temporary folder, while the
 * test itself controls disk space, file events and the retry timer. Two shared atomics link the
 * tests to the rebuild: one makes batches fail, the other counts the failures. init builds the
 * chain from the store up to the retrying controller, and cleanup takes it down from the top. The
 * tests then fail a rebuild, free the space and watch the status, the timer and the number of
 * indexed entries.
 */
#include "Core/Database/DatabaseError.h"
#include "Core/Index/FileIndexActor.h"
#include "Core/Support/UserDefaults.h"
#include "support/DatabaseTestSupport.h"
#include "support/FakeFileEventStream.h"
#include "support/StreamCapture.h"
#include "support/TestSupport.h"
#include "support/ui/ManualDebounceTimer.h"
#include "ViewModels/IndexController.h"
#include "ViewModels/RetryingIndexController.h"

#include <atomic>
#include <memory>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace zs;

// A disk that fills up during the first index: the rebuild fails, and is tried again
// on the timer and at the next change until one attempt completes the index.
class tst_RetryingIndexController : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<IndexStatusStore> m_status;
    std::unique_ptr<test::FakeFileEventSource> m_source;
    std::unique_ptr<FileIndexActor> m_actor;
    std::unique_ptr<FileIndexActorController> m_inner;
    std::unique_ptr<RetryingIndexController> m_retrying;
    // Borrowed: init moves the timer into m_retrying, so this pointer is good only until cleanup
    // resets that controller.
    test::ManualDebounceTimer* m_timer = nullptr;
    // The seam: while set, every batch the rebuild stores fails as on a full disk.
    std::shared_ptr<std::atomic<bool>> m_diskFull = std::make_shared<std::atomic<bool>>(true);
    // Counts refused batches, not rebuilds: a rebuild that finds room adds nothing. Shared with
    // the hook in the build options, and atomic because the hook need not run on the test's
    // thread.
    std::shared_ptr<std::atomic<int>> m_attempts = std::make_shared<std::atomic<int>>(0);

    QString root() const { return m_tmp->filePath(QStringLiteral("root")); }
    IndexConfiguration config() const
    {
        IndexConfiguration c;
        c.includedPaths = {root()};
        return c;
    }
    // Waits for the answer from the database. Folders count as well as files, so the full fixture
    // of 20 files in docs gives 21.
    qint64 indexedFiles() const { return test::await(m_actor->sharedDatabase().totalFileCount()); }

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        // The atomics outlive a single test, so the state the last test left must be undone: each
        // test starts with a full disk and no attempts.
        m_diskFull->store(true);
        m_attempts->store(0);
        for (int i = 0; i < 20; ++i)
            QVERIFY(test::writeFile(root() + QStringLiteral("/docs/file-%1.txt").arg(i)));
        m_defaults =
            std::make_unique<UserDefaults>(m_tmp->filePath(QStringLiteral("settings.ini")));
        m_status = std::make_unique<IndexStatusStore>();
        m_source = std::make_unique<test::FakeFileEventSource>();
        FileIndexActor::Options options;
        options.store =
            std::make_shared<IndexStore>(m_tmp->filePath(QStringLiteral("data/index.sqlite")));
        options.defaults = m_defaults.get();
        options.status = m_status.get();
        options.streamFactory = m_source->factory();
        // The hook holds copies of the shared pointers instead of this, so they stay valid for as
        // long as the actor keeps it. The throw ends the attempt at its first batch, which is why
        // one failed rebuild adds exactly one to the count.
        options.build.beforeBatch = [full = m_diskFull, attempts = m_attempts] {
            if (full->load()) {
                ++*attempts;
                throw DatabaseError::stepFailed(SQLITE_FULL);
            }
        };
        m_actor = std::make_unique<FileIndexActor>(std::move(options));
        m_inner = std::make_unique<FileIndexActorController>(*m_actor);
        auto timer = std::make_unique<test::ManualDebounceTimer>();
        // Must be read before the move below, which leaves the local pointer null.
        m_timer = timer.get();
        m_retrying =
            std::make_unique<RetryingIndexController>(*m_inner, *m_status, std::move(timer));
    }
    void cleanup()
    {
        // Users go before what they use: m_retrying refers to m_inner, and m_inner to the actor.
        // The actor was given plain pointers to the defaults and the status, so those stay alive
        // past this point.
        m_retrying.reset();
        m_inner.reset();
        m_actor.reset();
    }

    void fullDiskDuringTheFirstIndexIsTriedAgainUntilComplete()
    {
        // Starts before the first attempt so that the messages of both failures land in one
        // capture.
        test::StreamCapture err(stderr);
        // Startup gets its rebuild through m_retrying instead of the inner controller, otherwise
        // the failure would pass the retry logic by.
        QFuture<void> startup =
            runIndexStartup(*m_actor, config(), this, [this](const IndexConfiguration& c) {
                return m_retrying->rebuildIndex(c);
            });
        QTRY_VERIFY_WITH_TIMEOUT(startup.isFinished(), 30000);
        QTRY_VERIFY(m_retrying->isWaitingToRetry());
        QCOMPARE(m_attempts->load(), 1);
        QTRY_COMPARE(m_status->value().state, IndexStatus::State::error);
        QCOMPARE(m_status->value().errorMessage,
                 DatabaseError::stepFailed(SQLITE_FULL).description());
        QCOMPARE(indexedFiles(), 0);
        QVERIFY(m_timer->isActive());
        QCOMPARE(m_timer->lastInterval, RetryingIndexController::kDefaultInterval);

        // Still full when the timer runs out: tried, failed, waiting again; said once.
        QVERIFY(m_timer->fire());
        QTRY_COMPARE(m_attempts->load(), 2);
        QTRY_VERIFY(m_retrying->isWaitingToRetry());
        QVERIFY(m_timer->isActive());
        // Two attempts have failed by now, yet one line is expected. Trimming drops the last
        // newline, which would otherwise give split an empty extra entry.
        const QList<QByteArray> lines = err.finish().trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("The index could not be built: ") &&
                     lines[0].contains(QByteArray::number(SQLITE_FULL)),
                 lines[0].constData());

        // Space comes back with files removed: that change starts the next attempt.
        m_diskFull->store(false);
        QVERIFY(QFile::remove(root() + QStringLiteral("/docs/file-0.txt")));
        // The fake source does not watch the folder, so the removal has to be announced by hand.
        QVERIFY(m_source->deliver(test::FakeFileEventSource::batch(
            {QFile::encodeName(root() + QStringLiteral("/docs/file-0.txt"))},
            {{FileEvent::removed, FileEvent::file}})));
        QTRY_COMPARE_WITH_TIMEOUT(indexedFiles(), 20, 30000); // the folder and 19 files
        QTRY_VERIFY(!m_retrying->isWaitingToRetry());
        QVERIFY(!m_timer->isActive());
        QTRY_COMPARE(m_status->value().state, IndexStatus::State::idle);
        // Still 2 after three attempts, since the third one got past the hook without being
        // counted.
        QCOMPARE(m_attempts->load(), 2);
    }

    // A newer rebuild decides: an older attempt's failure ends no retry of its own, and
    // success leaves nothing to retry.
    void aSucceedingRebuildEndsTheRetries()
    {
        // Fails because init left the disk full, which puts the controller into the waiting state
        // that the second rebuild has to end.
        QFuture<void> failed = m_retrying->rebuildIndex(config());
        QTRY_VERIFY_WITH_TIMEOUT(failed.isFinished(), 30000);
        QTRY_VERIFY(m_retrying->isWaitingToRetry());
        m_diskFull->store(false);
        QFuture<void> done = m_retrying->rebuildIndex(config());
        QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 30000);
        QTRY_VERIFY(!m_retrying->isWaitingToRetry());
        QVERIFY(!m_timer->isActive());
        QCOMPARE(indexedFiles(), 21);
        // Later changes start nothing.
        m_status->noteChange();
        // Lets whatever the change may have queued run before the checks, which would otherwise
        // pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(m_attempts->load(), 1);
        QVERIFY(!m_timer->isActive());
    }
};

QTEST_GUILESS_MAIN(tst_RetryingIndexController)
#include "tst_RetryingIndexController.moc"
