#include "Core/Database/HelperPool.h"
#include "Core/Database/NameTable.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <QtTest>
#include <set>
#include <thread>

using namespace zs;

namespace {

// Enough rows for a scan to spread over several chunks.
constexpr qint64 kRows = 5 * 16384;

struct Stopped {};

// Ids 2, 4, 6, ... with their decimal digits as the name.
NameTable numberTable()
{
    NameTable table;
    for (qint64 i = 1; i <= kRows; ++i) {
        const QByteArray name = QByteArray::number(2 * i);
        table.append(2 * i, name.constData(), name.size());
    }
    return table;
}

bool endsWithSix(const char* name, qsizetype size)
{
    return size > 0 && name[size - 1] == '6';
}

std::vector<qint64> idsEndingWithSix()
{
    std::vector<qint64> ids;
    for (qint64 i = 1; i <= kRows; ++i) {
        if ((2 * i) % 10 == 6)
            ids.push_back(2 * i);
    }
    return ids;
}

// Holds every thread of a pool in a job of another caller until released.
class BusyPool {
public:
    explicit BusyPool(HelperPool& pool) : m_pool(pool)
    {
        m_caller = std::thread([this] {
            m_pool.run(m_pool.size(), [this] {
                std::unique_lock lock(m_mutex);
                ++m_held;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_released; });
            });
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_held == m_pool.size() + 1; });
    }
    ~BusyPool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        m_caller.join();
    }

private:
    HelperPool& m_pool;
    std::thread m_caller;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_held = 0;
    bool m_released = false;
};

} // namespace

class tst_NameTable : public QObject {
    Q_OBJECT

private slots:
    // The helpers of every scan are the pool's own threads, the same ones scan after
    // scan, and the scans find what a plain walk of the names finds.
    void scansReuseThePoolsThreads()
    {
        HelperPool pool(2);
        if (pool.size() == 0)
            QSKIP("one core: scans need no helpers");
        const NameTable table = numberTable();
        const std::thread::id caller = std::this_thread::get_id();
        std::mutex mutex;
        std::condition_variable helped;
        std::set<std::thread::id> helpers;
        const NameTestFactory makeTest = [&]() -> NameTest {
            std::unique_lock lock(mutex);
            if (std::this_thread::get_id() == caller) {
                // The caller takes no chunk before a helper has its test, so that
                // every scan is helped.
                helped.wait(lock, [&] { return !helpers.empty(); });
            } else {
                helpers.insert(std::this_thread::get_id());
                helped.notify_all();
            }
            return endsWithSix;
        };

        std::vector<std::thread::id> poolThreads;
        for (int scanNumber = 0; scanNumber < 2; ++scanNumber) {
            helpers.clear();
            const NameScan scan = table.scan(pool, makeTest, kRows, true);
            QCOMPARE(scan.firstIds, idsEndingWithSix());
            QCOMPARE(scan.matches, static_cast<qint64>(idsEndingWithSix().size()));
            if (scanNumber == 0)
                poolThreads = pool.threadIds();
            QCOMPARE(pool.threadIds(), poolThreads);
            for (std::thread::id helper : helpers)
                QVERIFY(std::find(poolThreads.begin(), poolThreads.end(), helper) !=
                        poolThreads.end());
        }
    }

    void visitHandsOverTheNamesAsked_data()
    {
        QTest::addColumn<std::vector<qint64>>("ids");
        QTest::addColumn<bool>("held");
        QTest::newRow("none") << std::vector<qint64>() << true;
        QTest::newRow("first, last and across chunks")
            << std::vector<qint64>{2, 4, 32768, 32770, 65538, 2 * kRows} << true;
        QTest::newRow("an odd id between two held ones") << std::vector<qint64>{2, 32769} << false;
        QTest::newRow("below the first") << std::vector<qint64>{1, 2} << false;
        QTest::newRow("past the last") << std::vector<qint64>{4, 2 * kRows + 2} << false;
    }

    // Each id asked for gets its own name, once and in order; an id the table lacks
    // makes the visit fail.
    void visitHandsOverTheNamesAsked()
    {
        QFETCH(std::vector<qint64>, ids);
        QFETCH(bool, held);
        const NameTable table = numberTable();
        std::vector<std::size_t> visited;
        const bool found = table.visit(ids, [&](std::size_t i, const char* name, qsizetype size) {
            QCOMPARE(QByteArray(name, size), QByteArray::number(ids[i]));
            visited.push_back(i);
        });
        QCOMPARE(found, held);
        if (held) {
            std::vector<std::size_t> all(ids.size());
            for (std::size_t i = 0; i < all.size(); ++i)
                all[i] = i;
            QCOMPARE(visited, all);
        }
    }

    void stoppedScanEndsAtOnce_data()
    {
        QTest::addColumn<bool>("poolBusy");
        QTest::newRow("pool idle") << false;
        QTest::newRow("pool busy with another caller's job") << true;
    }

    // A scan whose test throws (a newer search superseded it) passes the exception on
    // without waiting for helpers it never got, and the next scan on the same pool
    // finds every match.
    void stoppedScanEndsAtOnce()
    {
        QFETCH(bool, poolBusy);
        HelperPool pool(2);
        const NameTable table = numberTable();
        std::optional<BusyPool> busy;
        if (poolBusy)
            busy.emplace(pool);
        std::atomic<int> tested{0};
        const NameTestFactory stopping = [&]() -> NameTest {
            return [&](const char* name, qsizetype size) {
                if (tested.fetch_add(1) == 1000)
                    throw Stopped();
                return endsWithSix(name, size);
            };
        };
        QVERIFY_THROWS_EXCEPTION(Stopped, table.scan(pool, stopping, 10, true));
        const NameScan scan = table.scan(
            pool, [] { return NameTest(endsWithSix); }, kRows, false);
        QCOMPARE(scan.firstIds, idsEndingWithSix());
    }
};

QTEST_GUILESS_MAIN(tst_NameTable)
#include "tst_NameTable.moc"
