/*
 * Checks which paths the index takes in and which it leaves out, and how a batch of file events
 * becomes a plan of deletions and lookups. The table tests build their rules through rulesFor or
 * from a configuration and ask about literal paths that need not exist; the link and record tests
 * work on real entries in a temporary folder. The plan tests pass events made by item to
 * planEventBatch together with such rules, so a change in coverage also changes the plans expected
 * there. A function ending in _data fills the rows, and QTest runs the function of the same name
 * once for every row.
 */
#include "Core/Index/IndexEventPlan.h"
#include "Core/Index/IndexRules.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace zs;
using Type = FSEventItem::EventType;

namespace {

// The list is replaced by /r/ex alone, so rows built here do not depend on the default exclusions.
// Settings not named in the parameters keep their defaults. The folders in own are the program's
// own ones, handed to the rules apart from the exclusions.
IndexRules rulesFor(const QByteArrayList& roots, bool skipHidden, bool skipPackages,
                    const QByteArrayList& own = {})
{
    IndexConfiguration config;
    config.excludedPaths = {QStringLiteral("/r/ex")};
    config.skipHiddenFiles = skipHidden;
    config.skipPackageContents = skipPackages;
    return IndexRules(roots, config, own);
}

// Builds an event whose flags agree with its type: the bit for the type is added to extra. Through
// extra a row can describe a coalesced event, such as one of type created that also carries the
// renamed and folder bits.
FSEventItem item(const QByteArray& path, Type type, quint32 extra = 0)
{
    quint32 flags = extra;
    // There is no default branch: a type without a case here would give an event whose flags hold
    // extra alone.
    switch (type) {
    case Type::created:
        flags |= FileEventFlag::itemCreated;
        break;
    case Type::removed:
        flags |= FileEventFlag::itemRemoved;
        break;
    case Type::renamed:
        flags |= FileEventFlag::itemRenamed;
        break;
    case Type::modified:
        flags |= FileEventFlag::itemModified;
        break;
    }
    return FSEventItem{path, type, flags};
}

} // namespace

class tst_IndexRules : public QObject {
    Q_OBJECT

private slots:
    void coversPath_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("root");
        QTest::addColumn<bool>("skipHidden");
        QTest::addColumn<bool>("skipPackages");
        QTest::addColumn<bool>("covered");
        // Excluded throughout: /r/ex.
        QTest::newRow("plain") << QByteArray("/r/a/b") << QByteArray("/r") << true << true << true;
        // Both switches are off here, so the refusal can come from the exclusion alone.
        QTest::newRow("excluded") << QByteArray("/r/ex") << QByteArray("/r") << false << false
                                  << false;
        QTest::newRow("below excluded")
            << QByteArray("/r/ex/f") << QByteArray("/r") << false << false << false;
        // /r/exc/f begins with the text /r/ex but lies in another folder. An exclusion has to end
        // at a slash or at the end of the path; a bare prefix test would drop this file.
        QTest::newRow("sibling of excluded")
            << QByteArray("/r/exc/f") << QByteArray("/r") << false << false << true;
        QTest::newRow("outside the root")
            << QByteArray("/q/f") << QByteArray("/r") << false << false << false;
        // A root does not cover itself, only what lies below it. The plan table has the matching
        // case, where an event on /r leads to no deletion and no lookup.
        QTest::newRow("the root itself")
            << QByteArray("/r") << QByteArray("/r") << false << false << false;
        QTest::newRow("hidden file")
            << QByteArray("/r/a/.f") << QByteArray("/r") << true << false << false;
        QTest::newRow("hidden file kept")
            << QByteArray("/r/a/.f") << QByteArray("/r") << false << false << true;
        // The last name, config, is not hidden; the dot folder on the way down from the root is
        // what counts. Looking at the last name alone would let this file in.
        QTest::newRow("inside hidden folder")
            << QByteArray("/r/.git/config") << QByteArray("/r") << true << false << false;
        // The dot folder is part of the root's own path, and the hidden rule starts below the
        // root. Judged on the whole path, a root like this one would give an empty index.
        QTest::newRow("hidden folder above the root")
            << QByteArray("/home/.u/r/f") << QByteArray("/home/.u/r") << true << false << true;
        // The package folder is itself an entry; skipPackages drops what lies inside it.
        QTest::newRow("package kept")
            << QByteArray("/r/A.app") << QByteArray("/r") << false << true << true;
        // The final slash must not be read as a step into the package: split at slashes, the path
        // ends in an empty name, which is no child of A.app.
        QTest::newRow("package with a slash")
            << QByteArray("/r/A.app/") << QByteArray("/r") << false << true << true;
        QTest::newRow("inside package")
            << QByteArray("/r/x/A.app/Contents/f") << QByteArray("/r") << false << true << false;
        QTest::newRow("inside package kept")
            << QByteArray("/r/A.app/Contents") << QByteArray("/r") << false << false << true;
        // From the root /r/A.app the rest of the path is just f, which names no package. With the
        // root /r the same path is refused, as the next row shows.
        QTest::newRow("package is the root")
            << QByteArray("/r/A.app/f") << QByteArray("/r/A.app") << false << true << true;
        // /r/ and /r must leave the same rest, A.app/f. Cutting one character too many would turn
        // the package name into .app, which is no package.
        QTest::newRow("root with trailing slash")
            << QByteArray("/r/A.app/f") << QByteArray("/r/") << false << true << false;
        // This root already ends in the separator. Adding another slash before comparing would
        // look for paths that start with two slashes and find none.
        QTest::newRow("root is /")
            << QByteArray("/A.app/f") << QByteArray("/") << false << true << false;
        // A name made of the suffix alone counts as an ordinary folder. It is a hidden name as
        // well, so skipHidden is off to keep that rule out of the result.
        QTest::newRow(".app alone is no package")
            << QByteArray("/r/.app/f") << QByteArray("/r") << false << true << true;
        QTest::newRow("upper-case APP is no package")
            << QByteArray("/r/A.APP/f") << QByteArray("/r") << false << true << true;
    }
    void coversPath()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, root);
        QFETCH(bool, skipHidden);
        QFETCH(bool, skipPackages);
        QFETCH(bool, covered);
        QCOMPARE(rulesFor({root}, skipHidden, skipPackages).coversPath(path), covered);
    }

    void anyRootCovers()
    {
        // A hidden folder that is a root of its own is walked through that root.
        const IndexRules rules = rulesFor({"/r", "/r/.d"}, true, true);
        // One root that covers the path is enough. From /r the folder .d is hidden, but from /r/.d
        // the rest is just f; /r/.e/f has no second root to let it in.
        QVERIFY(rules.coversPath("/r/.d/f"));
        QVERIFY(!rules.coversPath("/r/.e/f"));
        QVERIFY(rules.isRootOrAbove("/r/.d"));
        QVERIFY(rules.isRootOrAbove("/"));
        QVERIFY(!rules.isRootOrAbove("/r/x"));
        // An excluded root is not walked, whatever contains it.
        QCOMPARE(rulesFor({"/r/ex/in", "/r"}, false, false).walkRoots(), QByteArrayList{"/r"});
    }

    // A default exclusion that holds an included folder does not apply inside it; one
    // the user added does, and a default one still applies outside the folders it holds.
    void defaultExclusionsHoldingARoot_data()
    {
        // The test function also checks the last root by itself, so in rows with two roots the one
        // under /tmp stands last.
        QTest::addColumn<QByteArrayList>("roots");
        QTest::addColumn<QStringList>("excluded");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("covered");
        // Taken from the configuration, so the rows follow the real list. The rows that refuse
        // /tmp/other/f and /proc/1/status fail if the defaults stop excluding them, since the root
        // / would then cover both.
        const QStringList defaults = IndexConfiguration::defaultExcludedPaths();
        QTest::newRow("home under /tmp")
            << QByteArrayList{"/tmp/home"} << defaults << QByteArray("/tmp/home/notes.txt") << true;
        QTest::newRow("home under /run") << QByteArrayList{"/run/user/home"} << defaults
                                         << QByteArray("/run/user/home/a/b") << true;
        QTest::newRow("home under /var/tmp")
            << QByteArrayList{"/var/tmp/u"} << defaults << QByteArray("/var/tmp/u/f") << true;
        // Here the root and the exclusion are the same folder: holding a root includes being one.
        QTest::newRow("root is /tmp itself")
            << QByteArrayList{"/tmp"} << defaults << QByteArray("/tmp/f") << true;
        // The user's folder is added to the defaults, so one path meets both kinds: /tmp gives way
        // to the root inside it, and /tmp/home/cache, which holds no root, does not.
        QTest::newRow("user exclusion inside that home")
            << QByteArrayList{"/tmp/home"} << (defaults + QStringList{"/tmp/home/cache"})
            << QByteArray("/tmp/home/cache/f") << false;
        // /srv holds the root just as /tmp does in the first row, yet it wins, because it comes
        // from the user and not from the default list.
        QTest::newRow("user exclusion over the home")
            << QByteArrayList{"/srv/home"} << QStringList{"/srv"} << QByteArray("/srv/home/f")
            << false;
        // /tmp gives way for the root inside it, not as a whole. This file is reached from /
        // alone, where the default still applies.
        QTest::newRow("other roots still lose /tmp")
            << QByteArrayList{"/", "/tmp/home"} << defaults << QByteArray("/tmp/other/f") << false;
        QTest::newRow("the home beside /tmp is kept")
            << QByteArrayList{"/", "/tmp/home"} << defaults << QByteArray("/tmp/home/f") << true;
        QTest::newRow("/proc still excluded under /")
            << QByteArrayList{"/", "/tmp/home"} << defaults << QByteArray("/proc/1/status")
            << false;
    }
    void defaultExclusionsHoldingARoot()
    {
        QFETCH(QByteArrayList, roots);
        QFETCH(QStringList, excluded);
        QFETCH(QByteArray, path);
        QFETCH(bool, covered);
        IndexConfiguration config;
        config.excludedPaths = excluded;
        const IndexRules rules(roots, config);
        QCOMPARE(rules.coversPath(path), covered);
        // A root is in the walk list exactly when it is not excluded. If the two answers drifted
        // apart, a root could be walked for entries that coversPath refuses, or be covered and not
        // walked.
        QCOMPARE(rules.walkRoots().contains(roots.last()), !rules.isExcluded(roots.last()));
        // A covered file needs a parent whose contents are listed, or a walk would not come to it.
        // For /tmp/home/notes.txt the folder asked about is /tmp/home, the text before the last
        // slash.
        if (covered)
            QVERIFY(rules.listsContentsOf(path.left(path.lastIndexOf('/'))));
    }

    // Listing a folder and covering it are different questions. The root is listed though it is
    // not covered, and with packages skipped Tool.app is covered as an entry though its contents
    // are not listed.
    void listsContentsOf_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<bool>("lists");
        QTest::newRow("root") << QByteArray("/r") << true;
        QTest::newRow("plain folder") << QByteArray("/r/a") << true;
        QTest::newRow("excluded") << QByteArray("/r/ex") << false;
        QTest::newRow("below excluded") << QByteArray("/r/ex/a") << false;
        QTest::newRow("hidden") << QByteArray("/r/.cache") << false;
        QTest::newRow("package") << QByteArray("/r/Tool.app") << false;
        QTest::newRow("inside a package") << QByteArray("/r/Tool.app/Contents") << false;
        QTest::newRow("outside") << QByteArray("/q") << false;
        // This folder is not on the exclusion list; the test function hands it over as the
        // program's own.
        QTest::newRow("own folder") << QByteArray("/r/own") << false;
    }
    void listsContentsOf()
    {
        QFETCH(QByteArray, folder);
        QFETCH(bool, lists);
        QCOMPARE(rulesFor({"/r"}, true, true, {"/r/own"}).listsContentsOf(folder), lists);
    }

    void ownFoldersReachedThroughALink()
    {
        // The root reaches the data folder through a link: the path events name is not
        // the data folder's own.
        QTemporaryDir tmp;
        const QByteArray base = QFile::encodeName(tmp.path());
        // The folders have to exist: that link/data and real/data are the same place can be
        // learned from the file system alone, not from the text of the paths.
        QVERIFY(QDir().mkpath(tmp.filePath("real/data/Zentrova Search")));
        QVERIFY(QFile::link(tmp.filePath("real"), tmp.filePath("link")));
        const IndexRules rules =
            rulesFor({base + "/link"}, false, false, {base + "/real/data/Zentrova Search"});
        // The log file is not created here, so the answer has to come from the folder it would lie
        // in.
        QVERIFY(rules.isOwn(base + "/link/data/Zentrova Search/index.sqlite-wal"));
        QVERIFY(!rules.coversPath(base + "/link/data/Zentrova Search/index.sqlite"));
        QVERIFY(rules.coversPath(base + "/link/data/other"));
        // The name starts with that of the own folder but goes on past it, so it is another
        // folder.
        QVERIFY(!rules.isOwn(base + "/link/data/Zentrova Searching"));
        // And the other way round: the own folder is named through a link.
        const IndexRules other =
            rulesFor({base + "/real"}, false, false, {base + "/link/data/Zentrova Search"});
        // Resolving the root alone or the own folder alone would satisfy one half of this test and
        // fail the other.
        QVERIFY(other.isOwn(base + "/real/data/Zentrova Search/settings.ini"));
        // A folder that holds a root leaves nothing out: the user asked for its contents.
        const IndexRules holding = rulesFor({base + "/link/data"}, false, false, {base + "/real"});
        // The root link/data leads to real/data, which lies inside the own folder given here.
        // Applied as it stands, that folder would empty the index, so for this root it has no
        // effect.
        QVERIFY(holding.coversPath(base + "/link/data/f"));
        QVERIFY(!holding.isOwn(base + "/link/data/f"));
    }

    void recordAt()
    {
        QTemporaryDir tmp;
        const QByteArray root = QFile::encodeName(tmp.path());
        QVERIFY(test::writeFile(tmp.filePath("f")));
        QVERIFY(test::writeFile(tmp.filePath("closed")));
        // Write permission alone is left, so the file exists but its owner cannot read it.
        // recordAt gives nothing for such a file.
        QVERIFY(QFile::setPermissions(tmp.filePath("closed"), QFileDevice::WriteOwner));
        QVERIFY(QFile::link(tmp.filePath("f"), tmp.filePath("link")));
        // The target is not created. A link to nothing gives no record, while the link to f gives
        // one whose kind is symlink and not that of its target.
        QVERIFY(QFile::link(tmp.filePath("nothing"), tmp.filePath("dangling")));
        // The default exclusions stay in force here. Where the temporary folder lies under /tmp,
        // the checks also depend on a default exclusion giving way to a root inside it.
        IndexConfiguration config;
        const IndexRules rules({root}, config);
        QVERIFY(rules.recordAt(root + "/f"));
        QCOMPARE(rules.recordAt(root + "/link")->kind, FileKind::symlink);
        QVERIFY(!rules.recordAt(root + "/dangling"));
        QVERIFY(!rules.recordAt(root + "/missing"));
        QVERIFY(!rules.recordAt(root)); // the root itself
        // The superuser can read a file whatever its permission bits say, so the check would fail
        // in a run as root.
        if (::geteuid() != 0)
            QVERIFY(!rules.recordAt(root + "/closed"));
        // The new setting goes into a second IndexRules. The same link that gave a record above
        // now gives none.
        config.skipSymlinks = true;
        QVERIFY(!IndexRules({root}, config).recordAt(root + "/link"));
    }

    void plan_data()
    {
        QTest::addColumn<QList<FSEventItem>>("items");
        QTest::addColumn<QByteArrayList>("deleteTrees");
        QTest::addColumn<QByteArrayList>("statPaths");
        QTest::addColumn<bool>("counted");
        // A created path is in both lists: rows left by something that stood there before have to
        // go, and the path is then read anew.
        QTest::newRow("created") << QList<FSEventItem>{item("/r/a", Type::created)}
                                 << QByteArrayList{"/r/a"} << QByteArrayList{"/r/a"} << true;
        // A modification deletes nothing. If it did, a changed folder would lose the rows of
        // everything below it.
        QTest::newRow("modified") << QList<FSEventItem>{item("/r/a", Type::modified)}
                                  << QByteArrayList{} << QByteArrayList{"/r/a"} << true;
        QTest::newRow("removed") << QList<FSEventItem>{item("/r/a", Type::removed)}
                                 << QByteArrayList{"/r/a"} << QByteArrayList{} << true;
        // The event does not tell whether the path is the old name or the new one. Deleting and
        // then looking it up is right for both: at the old name the lookup finds nothing.
        QTest::newRow("renamed") << QList<FSEventItem>{item("/r/a", Type::renamed)}
                                 << QByteArrayList{"/r/a"} << QByteArrayList{"/r/a"} << true;
        // A folder moved away and made anew at its path, one coalesced event or two.
        QTest::newRow("replaced, coalesced")
            << QList<FSEventItem>{item("/r/A", Type::created,
                                       FileEventFlag::itemRenamed | FileEventFlag::itemIsDir)}
            << QByteArrayList{"/r/A"} << QByteArrayList{"/r/A"} << true;
        // The later modification does not cancel the deletion the rename asked for, and the path
        // is looked up once, not twice.
        QTest::newRow("replaced, then modified")
            << QList<FSEventItem>{item("/r/A", Type::renamed), item("/r/A", Type::modified)}
            << QByteArrayList{"/r/A"} << QByteArrayList{"/r/A"} << true;
        // The removal comes last, so the lookup that the creation asked for is dropped. Both
        // events ask for the deletion, which is listed once.
        QTest::newRow("removed last")
            << QList<FSEventItem>{item("/r/a", Type::created), item("/r/a", Type::removed)}
            << QByteArrayList{"/r/a"} << QByteArrayList{} << true;
        // A path the rules refuse is deleted even when it was merely modified, so a row it may
        // still have in the index goes. Without a lookup it is not stored again.
        QTest::newRow("excluded") << QList<FSEventItem>{item("/r/ex/a", Type::modified)}
                                  << QByteArrayList{"/r/ex/a"} << QByteArrayList{} << true;
        QTest::newRow("hidden") << QList<FSEventItem>{item("/r/.a", Type::created)}
                                << QByteArrayList{"/r/.a"} << QByteArrayList{} << true;
        // The root is not covered either, but it is not deleted: a deletion of the tree at /r
        // would take everything indexed below it.
        QTest::newRow("root") << QList<FSEventItem>{item("/r", Type::modified)} << QByteArrayList{}
                              << QByteArrayList{} << true;
        // SQLite's write-ahead log changes when the index is written. If such events counted,
        // storing one batch could by itself call for the next.
        QTest::newRow("own folder only")
            << QList<FSEventItem>{item("/r/own/index.sqlite-wal", Type::modified),
                                  item("/r/own", Type::modified)}
            << QByteArrayList{} << QByteArrayList{} << false;
        // The own folder's event drops out and the others stand: the renamed settings file is not
        // deleted from the index, and the two events for /r/b give one lookup. One event outside
        // the own folder is enough for the batch to count.
        QTest::newRow("own folder and more")
            << QList<FSEventItem>{item("/r/own/settings.ini", Type::renamed),
                                  item("/r/b", Type::modified), item("/r/a", Type::removed),
                                  item("/r/b", Type::modified)}
            << QByteArrayList{"/r/a"} << QByteArrayList{"/r/b"} << true;
    }
    void plan()
    {
        QFETCH(QList<FSEventItem>, items);
        QFETCH(QByteArrayList, deleteTrees);
        QFETCH(QByteArrayList, statPaths);
        QFETCH(bool, counted);
        const EventPlan plan = planEventBatch(items, rulesFor({"/r"}, true, true, {"/r/own"}));
        QCOMPARE(plan.deleteTrees, deleteTrees);
        QCOMPARE(plan.statPaths, statPaths);
        QCOMPARE(plan.counted, counted);
    }
};

QTEST_GUILESS_MAIN(tst_IndexRules)
#include "tst_IndexRules.moc"
