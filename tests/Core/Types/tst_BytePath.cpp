/*
 * Runs each path through two ways of dropping trailing slashes, one that returns a shortened
 * result and one that edits the array in place, and expects the same bytes from both.
 */
#include "Core/Types/BytePath.h"

#include <QTest>

using namespace zs;

class tst_BytePath : public QObject {
    Q_OBJECT

private slots:
    void trailingSlashes_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("expected");
        // Slashes alone shrink to one, not to nothing, so the root stays distinct from the empty
        // path.
        QTest::newRow("root") << QByteArray("/") << QByteArray("/");
        QTest::newRow("slashes only") << QByteArray("///") << QByteArray("/");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("folder") << QByteArray("/home/u/") << QByteArray("/home/u");
        QTest::newRow("several") << QByteArray("/home/u//") << QByteArray("/home/u");
        QTest::newRow("none") << QByteArray("/home/u") << QByteArray("/home/u");
        QTest::newRow("inner kept") << QByteArray("/a//b") << QByteArray("/a//b");
        QTest::newRow("not UTF-8") << QByteArray("/caf\xe9/") << QByteArray("/caf\xe9");
    }

    void trailingSlashes()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, expected);
        QCOMPARE(withoutTrailingSlashes(path).toByteArray(), expected);
        // Must come last, since it changes path itself.
        chopTrailingSlashes(path);
        QCOMPARE(path, expected);
    }
};

QTEST_GUILESS_MAIN(tst_BytePath)
#include "tst_BytePath.moc"
