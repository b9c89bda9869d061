#include "Core/Database/DatabaseError.h"
#include "Core/Index/IndexRebuildRun.h"
#include "Core/Index/ScanStreamState.h"
#include "support/DatabaseTestSupport.h"

#include <deque>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <stdexcept>

using namespace zs;
using zs::test::SqliteProbe;

namespace {

// "path:size" to a record of a file.
FileRecord recordOf(const QByteArray& text)
{
    const qsizetype colon = text.lastIndexOf(':');
    return test::record(text.first(colon), text.mid(colon + 1).toLongLong());
}

QList<FileRecord> recordsOf(const QByteArrayList& texts)
{
    QList<FileRecord> out;
    for (const QByteArray& text : texts)
        out.append(recordOf(text));
    return out;
}

} // namespace

// A rebuild alone, without the actor: its turns run when the test says, and its walk
// hands over what the test scripts, so that the order of walk batches and changes is
// exactly the one a row names, and no later repair can hide what the rebuild wrote.
class tst_IndexRebuildRun : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<IndexStore> m_store;
    std::deque<std::function<void()>> m_turns;
    std::shared_ptr<ScanStream::State> m_walk;
    IndexStatus m_status;
    std::optional<IndexRebuildRun::Outcome> m_outcome;
    int m_ends = 0;

    QString livePath() const { return m_tmp->filePath("data/index.sqlite"); }

    std::shared_ptr<IndexRebuildRun> makeRun(IndexBuild::Options build = {})
    {
        return std::make_shared<IndexRebuildRun>(
            *m_store,
            [this](const IndexRules&) {
                m_walk = std::make_shared<ScanStream::State>();
                return ScanStream(m_walk);
            },
            IndexRules({"/r"}, IndexConfiguration{}), std::move(build),
            [this](std::function<void()> turn) {
                m_turns.push_back(std::move(turn));
                return true;
            },
            [this](std::function<void(IndexStatus&)> edit) { edit(m_status); },
            [this](const IndexRebuildRun*, const IndexRebuildRun::Outcome& outcome) {
                m_outcome = outcome;
                ++m_ends;
            });
    }

    void runTurns()
    {
        while (!m_turns.empty()) {
            std::function<void()> turn = std::move(m_turns.front());
            m_turns.pop_front();
            turn();
        }
    }

    void walkHandsOver(const QByteArrayList& records)
    {
        QVERIFY(m_walk);
        QVERIFY(m_walk->handOver(recordsOf(records)));
        runTurns();
    }

    void walkEnds()
    {
        m_walk->finish();
        m_walk->markWalkEnded();
        runTurns();
    }

    // The live index as "path:size", by path.
    QByteArrayList liveRows()
    {
        SqliteProbe probe(livePath());
        QByteArrayList out;
        for (const QByteArrayList& row : probe.rows("SELECT path, size FROM files ORDER BY path"))
            out.append(row.at(0) + ':' + row.at(1));
        return out;
    }

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<IndexStore>(livePath());
        test::await(m_store->writer()->batchInsert({test::record("/r/old", 7)}));
        m_turns.clear();
        m_walk.reset();
        m_status = IndexStatus{};
        m_outcome.reset();
        m_ends = 0;
    }

    void cleanup()
    {
        m_turns.clear();
        m_store.reset();
        m_tmp.reset();
    }

    // A change applied while the walk runs settles its paths: the walk's record of them,
    // read before the change, must not overwrite it in the file brought in.
    void changeWinsOverTheWalk_data()
    {
        QTest::addColumn<QByteArrayList>("plannedTrees");   // the plan's replaced trees
        QTest::addColumn<QByteArrayList>("plannedStats");   // the plan's looked-at paths
        QTest::addColumn<QByteArrayList>("changedTrees");   // what the change deleted
        QTest::addColumn<QByteArrayList>("changedRecords"); // what it stored
        QTest::addColumn<QByteArrayList>("walked");         // the walk's later batch
        QTest::addColumn<QByteArrayList>("expected");

        QTest::newRow("modified file")
            << QByteArrayList{} << QByteArrayList{"/r/a"} << QByteArrayList{}
            << QByteArrayList{"/r/a:2"} << QByteArrayList{"/r/a:1", "/r/b:0"}
            << QByteArrayList{"/r/a:2", "/r/b:0"};
        QTest::newRow("deleted file")
            << QByteArrayList{"/r/a"} << QByteArrayList{"/r/a"} << QByteArrayList{"/r/a"}
            << QByteArrayList{} << QByteArrayList{"/r/a:1", "/r/b:0"} << QByteArrayList{"/r/b:0"};
        QTest::newRow("removed folder")
            << QByteArrayList{"/r/d"} << QByteArrayList{"/r/d"} << QByteArrayList{"/r/d"}
            << QByteArrayList{}
            << QByteArrayList{"/r/d:0", "/r/d/x:1", "/r/d/e/y:1", "/r/dx:1", "/r/b:0"}
            << QByteArrayList{"/r/b:0", "/r/dx:1"};
        QTest::newRow("created file")
            << QByteArrayList{"/r/n"} << QByteArrayList{"/r/n"} << QByteArrayList{}
            << QByteArrayList{"/r/n:5"} << QByteArrayList{"/r/b:0"}
            << QByteArrayList{"/r/b:0", "/r/n:5"};
    }

    void changeWinsOverTheWalk()
    {
        QFETCH(QByteArrayList, plannedTrees);
        QFETCH(QByteArrayList, plannedStats);
        QFETCH(QByteArrayList, changedTrees);
        QFETCH(QByteArrayList, changedRecords);
        QFETCH(QByteArrayList, walked);
        QFETCH(QByteArrayList, expected);

        auto run = makeRun();
        run->start();
        walkHandsOver({"/r/first:3"});
        QVERIFY(run->takesChanges());
        run->noteChanges(EventPlan{plannedTrees, plannedStats, true});
        run->apply(IndexChanges{changedTrees, recordsOf(changedRecords)});
        walkHandsOver(walked);
        walkEnds();

        QCOMPARE(m_ends, 1);
        QVERIFY(m_outcome->broughtIn);
        QVERIFY(!m_outcome->error);
        expected.append("/r/first:3");
        std::sort(expected.begin(), expected.end());
        QCOMPARE(liveRows(), expected);
    }

    // How a rebuild ends: the live index is the fresh one only after a success, no fresh
    // file is left either way, and the status says what happened.
    void endings_data()
    {
        QTest::addColumn<int>("failingInsert"); // the build's nth insert fails; 0: none
        QTest::addColumn<bool>("changeFirst");  // a change is applied before the walk's batch
        QTest::addColumn<bool>("cancel");       // cancelled after the walk's batch
        QTest::addColumn<bool>("broughtIn");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("state");

        const int idle = int(IndexStatus::State::idle);
        const int error = int(IndexStatus::State::error);
        QTest::newRow("succeeds") << 0 << true << false << true << false << idle;
        QTest::newRow("cancelled") << 0 << true << true << false << false << idle;
        QTest::newRow("walk batch fails") << 1 << false << false << false << true << error;
        QTest::newRow("change fails") << 1 << true << false << false << true << error;
    }

    void endings()
    {
        QFETCH(int, failingInsert);
        QFETCH(bool, changeFirst);
        QFETCH(bool, cancel);
        QFETCH(bool, broughtIn);
        QFETCH(bool, failed);
        QFETCH(int, state);

        IndexBuild::Options build;
        int inserts = 0;
        build.beforeBatch = [&] {
            if (++inserts == failingInsert)
                throw DatabaseError::stepFailed(SQLITE_IOERR);
        };
        auto run = makeRun(build);
        run->start();
        if (changeFirst) {
            bool threw = false;
            try {
                run->apply(IndexChanges{{}, {test::record("/r/changed", 1)}});
            } catch (const DatabaseError&) {
                threw = true;
            }
            QCOMPARE(threw, failingInsert == 1);
        }
        walkHandsOver({"/r/a:1", "/r/b:2"});
        if (cancel) {
            run->cancel();
            runTurns();
        }
        if (!run->hasEnded())
            walkEnds();

        QCOMPARE(m_ends, 1);
        QCOMPARE(m_outcome->broughtIn, broughtIn);
        QCOMPARE(bool(m_outcome->error), failed);
        QCOMPARE(m_outcome->cancelled, cancel);
        QCOMPARE(int(m_status.state), state);
        QVERIFY(!QFileInfo::exists(IndexBuild::freshPathFor(livePath())));
        const QByteArrayList expected = broughtIn
                                            ? QByteArrayList{"/r/a:1", "/r/b:2", "/r/changed:1"}
                                            : QByteArrayList{"/r/old:7"};
        QCOMPARE(liveRows(), expected);
        if (broughtIn)
            QCOMPARE(m_status.totalFiles, 3);
        QVERIFY(!run->takesChanges());
    }
};

QTEST_GUILESS_MAIN(tst_IndexRebuildRun)
#include "tst_IndexRebuildRun.moc"
