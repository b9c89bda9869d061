#include "Core/Index/FileIndexActor.h"
#include "Core/Index/FileSystemScanner.h"
#include "Platform/InotifyEventStream.h"
#include "support/DatabaseTestSupport.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <QDir>
#include <QTest>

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

// A real tree, the real change stream: after a rebuild, changes made on disk reach the
// index, and the index ends as a fresh walk of the tree would record it.
class tst_IndexEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_root;
    IndexConfiguration m_config;

    QString at(const QString& relative) const { return m_root + '/' + relative; }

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
        test::SqliteProbe probe(m_tmp.filePath("data/index.sqlite"));
        QByteArrayList out;
        for (const QByteArrayList& row :
             probe.rows("SELECT path, size, mtime, kind FROM files ORDER BY path"))
            out.append(line(row[0], row[1].toLongLong(), row[2].toLongLong(),
                            FileKind(row[3].toLongLong())));
        std::sort(out.begin(), out.end());
        return out;
    }

private slots:
    void changesReachTheIndex()
    {
        m_root = m_tmp.filePath("root");
        for (const char* f :
             {"keep/a.txt", "keep/b.txt", "within/x/1.txt", "within/2.txt", "out/3.txt",
              "out/deep/4.txt", "gone/5.txt", "plain.txt", "rename-me.txt"})
            QVERIFY(test::writeFile(at(f)));
        QVERIFY(test::writeFile(m_tmp.filePath("outside/in/6.txt")));
        QVERIFY(test::writeFile(m_tmp.filePath("outside/in/sub/7.txt")));
        m_config.includedPaths = {m_root};
        m_config.excludedPaths = {};

        UserDefaults defaults(m_tmp.filePath("config/settings.ini"));
        IndexStatusStore status;
        FileIndexActor::Options options;
        options.database = std::make_shared<DatabaseManager>(m_tmp.filePath("data/index.sqlite"));
        options.defaults = &defaults;
        options.status = &status;
        options.latency = 0.05;
        options.streamFactory = inotifyFileEventStreamFactory();
        FileIndexActor actor(std::move(options));

        QFuture<void> rebuild = actor.rebuildIndex(m_config);
        QTRY_VERIFY_WITH_TIMEOUT(rebuild.isFinished(), 30000);
        QCOMPARE(indexed(), walked());

        // Monitoring runs once a change made now shows up.
        QVERIFY(test::writeFile(at("canary")));
        QTRY_VERIFY_WITH_TIMEOUT(indexed().size() == walked().size(), 10000);

        QVERIFY(test::writeFile(at("new.txt"), "fresh"));
        QVERIFY(test::writeFile(at("plain.txt"), "longer contents"));
        QVERIFY(QFile::rename(at("rename-me.txt"), at("renamed.txt")));
        QVERIFY(QFile::remove(at("keep/b.txt")));
        QVERIFY(QDir(at("gone")).removeRecursively());
        QVERIFY(QDir().rename(at("within"), at("keep/moved")));
        QVERIFY(QDir().rename(at("out"), m_tmp.filePath("outside/out")));
        QVERIFY(QDir().rename(m_tmp.filePath("outside/in"), at("in")));
        QVERIFY(QDir().mkpath(at("made/at/once")));
        QVERIFY(test::writeFile(at("made/at/once/8.txt")));
        QVERIFY(test::writeFile(at("in/sub/9.txt"))); // written into a folder moved in

        const QByteArrayList expected = walked();
        QTRY_COMPARE_WITH_TIMEOUT(indexed(), expected, 15000);

        actor.shutdown();
    }
};

QTEST_GUILESS_MAIN(tst_IndexEndToEnd)
#include "tst_IndexEndToEnd.moc"
