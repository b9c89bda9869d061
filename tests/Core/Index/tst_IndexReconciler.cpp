#include "Core/Index/IndexReconciler.h"
#include "support/DatabaseTestSupport.h"

#include <QTest>

using namespace zs;

namespace {

// A record with the id of an indexed row (0 for a walked one).
FileRecord rec(const QByteArray& path, qint64 size = 1, qint64 mtime = 100, qint64 id = 0,
               FileKind kind = FileKind::file, qint64 inode = 7)
{
    FileRecord r = test::record(path, size, mtime, kind, inode);
    r.id = id;
    return r;
}

QByteArrayList pathsOf(const QList<FileRecord>& records)
{
    QByteArrayList out;
    for (const FileRecord& r : records)
        out.append(r.path);
    return out;
}

} // namespace

// The difference between the index and a walk, without a database.
class tst_IndexReconciler : public QObject {
    Q_OBJECT

private slots:
    void differences()
    {
        IndexReconciler r;
        r.addIndexed(rec("/t/same", 1, 100, 1));
        r.addIndexed(rec("/t/gone", 1, 100, 2));
        r.addIndexed(rec("/t/bigger", 1, 100, 3));
        r.addIndexed(rec("/t/touched", 1, 100, 4));
        r.addIndexed(rec("/t/relinked", 1, 100, 5, FileKind::file, 7));
        r.addIndexed(rec("/t/now-a-folder", 1, 100, 6));

        // Split over two batches: what one batch leaves, the next does not undo.
        QList<FileRecord> store = r.compareWalked(
            {rec("/t/same"), rec("/t/bigger", 2), rec("/t/new"), rec("/t/touched", 1, 101)});
        store += r.compareWalked({rec("/t/relinked", 1, 100, 0, FileKind::file, 8),
                                  rec("/t/now-a-folder", 1, 100, 0, FileKind::directory)});
        QCOMPARE(pathsOf(store), (QByteArrayList{"/t/bigger", "/t/new", "/t/touched", "/t/relinked",
                                                 "/t/now-a-folder"}));
        QCOMPARE(r.unmetIds(), QList<qint64>{2});
        QCOMPARE(r.counts(), (ReconcileCounts{1, 0, 4}));
    }

    void sameTreeGivesNothing()
    {
        IndexReconciler r;
        QList<FileRecord> walk;
        r.reserve(2000);
        for (int i = 0; i < 2000; ++i) {
            const QByteArray path = "/t/" + QByteArray::number(i);
            r.addIndexed(rec(path, i, i, i + 1));
            walk.prepend(rec(path, i, i)); // the walk's order is its own
        }
        QVERIFY(r.compareWalked(walk).isEmpty());
        QVERIFY(r.unmetIds().isEmpty());
        QVERIFY(r.counts().isEmpty());
        QCOMPARE(r.indexedCount(), 2000);
    }

    void growsWithoutReserve()
    {
        IndexReconciler r;
        for (int i = 0; i < 5000; ++i)
            r.addIndexed(rec("/t/" + QByteArray::number(i), 1, 1, i + 1));
        QList<FileRecord> walk;
        for (int i = 0; i < 5000; i += 2)
            walk.append(rec("/t/" + QByteArray::number(i), 1, 1));
        QVERIFY(r.compareWalked(walk).isEmpty());
        QCOMPARE(r.unmetIds().size(), 2500);
        QCOMPARE(r.unmetIds().first(), 2);
    }

    void pathTwiceInTheIndexKeepsTheNewerRow()
    {
        // A row replaced while the rows were read comes again under a higher id.
        IndexReconciler r;
        r.addIndexed(rec("/t/a", 1, 100, 9));
        r.addIndexed(rec("/t/a", 5, 100, 3));
        r.addIndexed(rec("/t/a", 2, 100, 12));
        QVERIFY(r.compareWalked({rec("/t/a", 2)}).isEmpty());
        QVERIFY(r.unmetIds().isEmpty());
    }

    void pathTwiceInTheWalk()
    {
        // A root given twice: the second meeting compares with what the first left.
        IndexReconciler r;
        r.addIndexed(rec("/t/a", 1, 100, 1));
        QCOMPARE(r.compareWalked({rec("/t/a", 2), rec("/t/b")}).size(), 2);
        QVERIFY(r.compareWalked({rec("/t/a", 2), rec("/t/b")}).isEmpty());
        QCOMPARE(r.counts(), (ReconcileCounts{1, 0, 1}));
    }

    void changesAppliedMeanwhileAreLeftAlone()
    {
        IndexReconciler r;
        r.addIndexed(rec("/t/dir", 0, 100, 1, FileKind::directory));
        r.addIndexed(rec("/t/dir/old", 1, 100, 2));
        r.addIndexed(rec("/t/recreated", 1, 100, 3));
        r.addIndexed(rec("/t/dirty", 1, 100, 4));
        // The stream removed a folder and stored a file after the walk had seen them.
        r.noteApplied({"/t/dir/"}, {"/t/dirty"});
        const QList<FileRecord> store =
            r.compareWalked({rec("/t/dir", 0, 200, 0, FileKind::directory), rec("/t/dir/old", 9),
                             rec("/t/dir/sub/deep"), rec("/t/dirty", 3), rec("/t/dirx", 1)});
        QCOMPARE(pathsOf(store), QByteArrayList{"/t/dirx"}); // a sibling is not under it
        QCOMPARE(r.unmetIds(), QList<qint64>{3});
        QVERIFY(r.isApplied("/t/dir/sub/deep"));
        QVERIFY(!r.isApplied("/t/dirx"));
        QVERIFY(!r.isApplied("/t"));
        QVERIFY(!r.isApplied("/t/recreated"));
        QVERIFY(r.isApplied("/t/dir"));
    }

    void bytesThatAreNotUtf8()
    {
        IndexReconciler r;
        const QByteArray odd = QByteArray("/t/caf\xe9", 7);
        const QByteArray other = QByteArray("/t/caf\xc3\xa9", 8); // the same name in UTF-8
        r.addIndexed(rec(odd, 1, 1, 1));
        QCOMPARE(pathsOf(r.compareWalked({rec(other, 1, 1)})), QByteArrayList{other});
        QCOMPARE(r.unmetIds(), QList<qint64>{1});
    }
};

QTEST_GUILESS_MAIN(tst_IndexReconciler)
#include "tst_IndexReconciler.moc"
