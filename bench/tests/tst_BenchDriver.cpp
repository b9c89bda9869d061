/*
 * Checks the benchmark driver piece by piece: JSON escaping, the data home, the generated tree,
 * child processes, timing, a whole run and the command-line parsers. The helpers at the top judge
 * the results by a separate route, reading folders with opendir and lstat and undoing the byte
 * escape by hand, so that a mistake in the driver does not hide itself. Two tests call
 * setUpDataHome, which changes HOME and the XDG variables of the whole process, so later tests run
 * with that environment. The whole run replaces the index by hooks but applies its changes to a
 * real tree, and it checks figures of updatedb and plocate only where those are installed.
 */
#include "Arguments.h"
#include "Core/Types/FileRecord.h"
#include "DataHome.h"
#include "FileTreeUtil.h"
#include "IndexCommands.h"
#include "JsonWriter.h"
#include "ProcessStats.h"
#include "RunCommand.h"
#include "TreeGenerator.h"

#include <cstdlib>
#include <dirent.h>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace zs;
using namespace zs::bench;

namespace {

// The reader's side of the byte escape: a lone U+DC80..U+DCFF is a raw byte (the low
// half of a surrogate pair is part of a character), the rest is UTF-8.
QByteArray decodeEscaped(const QString& text)
{
    QByteArray out;
    QString run;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Without this test a character such as U+1F480, stored as D83D DC80, would have its low
        // half taken for the raw byte 80.
        const bool paired = i > 0 && text[i - 1].isHighSurrogate();
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF && !paired) {
            // The text gathered so far goes out before the raw byte, which keeps the order. For
            // "caf" followed by U+DCE9, out gets "caf" and then E9.
            out += run.toUtf8();
            run.clear();
            out += static_cast<char>(c.unicode() - 0xDC00);
        } else {
            run += c;
        }
    }
    // Text after the last raw byte is still in run, or the whole string if there was no raw byte.
    return out + run.toUtf8();
}

// Puts the escaped string into a small object and lets Qt's parser read it, so a test that uses
// this also proves that the output is valid JSON. On a parse error the returned text differs from
// the expected value and shows the reason in the failed comparison.
QString readBack(const QByteArray& bytes)
{
    const QByteArray doc = "{\"v\":" + jsonBytes(bytes) + "}";
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(doc, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("<invalid JSON: %1>").arg(error.errorString());
    return parsed.object().value("v").toString();
}

// What two listings are compared by. The times are kept apart from the entries because they depend
// on when a tree was made, while kind, size and link target must match exactly.
struct Listed {
    QMap<QByteArray, QByteArray> entries; // relative path -> kind, size and link target
    QMap<QByteArray, qint64> mtimes;
};

// Walks depth first and adds to one shared listing. It returns void because QVERIFY2 and QCOMPARE
// leave the function with a plain return; a failure there marks the test as failed but ends just
// this call.
void listInto(Listed& listed, const QByteArray& root, const QByteArray& rel)
{
    const QByteArray dirPath = rel.isEmpty() ? root : root + '/' + rel;
    DIR* dir = ::opendir(dirPath.constData());
    QVERIFY2(dir, dirPath.constData());
    while (const dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray child = rel.isEmpty() ? name : rel + '/' + name;
        const QByteArray path = root + '/' + child;
        struct stat st {};
        // lstat describes a link itself and not its target. A link to a folder is therefore listed
        // as a link and not entered, so links that form a circle cannot trap the walk.
        QCOMPARE(::lstat(path.constData(), &st), 0);
        // A folder is recorded without a size, as that number depends on the file system. A file
        // of 120 bytes becomes "file:120".
        QByteArray kind = S_ISDIR(st.st_mode)
                              ? QByteArray("dir")
                              : "file:" + QByteArray::number(static_cast<qint64>(st.st_size));
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.constData(), target, sizeof target);
            // readlink writes no closing NUL, so the length has to be passed along. A failed call
            // returns -1 and gives an empty target.
            kind = "link:" + QByteArray(target, n > 0 ? n : 0);
        }
        listed.entries.insert(child, kind);
        listed.mtimes.insert(child, static_cast<qint64>(st.st_mtim.tv_sec));
        if (S_ISDIR(st.st_mode))
            listInto(listed, root, child);
    }
    ::closedir(dir);
}

// Every entry below `root` by its raw relative path (Qt's iterators decode names).
Listed listTree(const QByteArray& root)
{
    Listed listed;
    listInto(listed, root, {});
    return listed;
}

// A temporary folder that is removed byte-wise, as QDir cannot remove names that
// are not valid UTF-8.
struct ScratchDir {
    QTemporaryDir dir;
    // With automatic removal left on, QTemporaryDir would also try to delete the folder by its own
    // means.
    ScratchDir() { dir.setAutoRemove(false); }
    // The body of a destructor runs before the members are destroyed, so dir can still give its
    // path here.
    ~ScratchDir() { removeTree(QFile::encodeName(dir.path())); }
    QByteArray path() const { return QFile::encodeName(dir.path()); }
};

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data is no
// test of its own but fills the table of rows for the test of the same name.
class TestBenchDriver : public QObject {
    Q_OBJECT

private slots:
    void jsonEscapesBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("plain") << QByteArray("report.pdf") << QByteArray("\"report.pdf\"");
        QTest::newRow("quote, backslash, controls")
            << QByteArray("a\"b\\c\nd\x01") << QByteArray("\"a\\\"b\\\\c\\nd\\u0001\"");
        QTest::newRow("Chinese kept")
            << QByteArray("会议记录.docx") << QByteArray("\"会议记录.docx\"");
        QTest::newRow("four-byte character kept")
            << QByteArray("\xf0\x9f\x98\x80") << QByteArray("\"\xf0\x9f\x98\x80\"");
        // E9 would open a three-byte sequence in UTF-8, but nothing follows it. It is escaped as
        // DC00 + E9 = DCE9.
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9") << QByteArray("\"caf\\udce9\"");
        // E4 BD lacks its third byte. Each byte of a broken sequence is escaped by itself, so the
        // reader gets both back.
        QTest::newRow("cut-off sequence")
            << QByteArray("\xe4\xbd") << QByteArray("\"\\udce4\\udcbd\"");
        // C0 AF would decode to "/" in a form longer than needed, which UTF-8 forbids.
        QTest::newRow("overlong slash")
            << QByteArray("\xc0\xaf") << QByteArray("\"\\udcc0\\udcaf\"");
        // These bytes would decode to U+D800, half of a surrogate pair, which is not valid in
        // UTF-8.
        QTest::newRow("encoded surrogate")
            << QByteArray("\xed\xa0\x80") << QByteArray("\"\\udced\\udca0\\udc80\"");
        // These bytes would decode to U+110000, one past the last code point.
        QTest::newRow("past U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80") << QByteArray("\"\\udcf4\\udc90\\udc80\\udc80\"");
    }

    void jsonEscapesBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, json);
        QCOMPARE(jsonBytes(bytes), json);
        // The exact text above fixes the format; this second check shows that a reader gets the
        // same bytes back.
        QCOMPARE(decodeEscaped(readBack(bytes)), bytes);
    }

    void jsonEscapeIsLosslessForAnyBytes()
    {
        // A fixed start value makes the sequence the same on every run, so a failing round can be
        // repeated.
        std::uint64_t state = 42;
        for (int round = 0; round < 2000; ++round) {
            QByteArray bytes;
            // Lengths go from 1 to 24 and start over: round 23 gives 24, round 24 gives 1 again.
            const int length = 1 + round % 24;
            for (int i = 0; i < length; ++i) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                // The top eight bits are taken because the low bits of such a generator repeat
                // after a short period.
                const auto b = static_cast<char>(state >> 56);
                bytes.append(b == 0 ? 'x' : b); // a name never holds NUL
            }
            QCOMPARE(decodeEscaped(readBack(bytes)), bytes);
        }
    }

    void jsonObjectKeepsOrderAndNulls()
    {
        // "b" is added before "a" so that sorted keys, as QJsonObject would give, fail the
        // comparison. JSON has no way to write infinity, so it becomes null just like a missing
        // number.
        JsonObject o;
        o.addText("b", "x")
            .addInt("a", 3)
            .addNumber("n", std::optional<double>())
            .addNumber("inf", 1.0 / 0.0);
        QCOMPARE(o.toJson(), QByteArray("{\"b\":\"x\",\"a\":3,\"n\":null,\"inf\":null}"));
    }

    void dataHomeRedirectsEveryStandardPath()
    {
        QTemporaryDir tmp;
        QString error;
        // Neither "deep" nor "dh" exists yet, so the setup has to create the parents too.
        const QByteArray home = setUpDataHome(QFile::encodeName(tmp.path()) + "/deep/dh", error);
        QVERIFY2(!home.isEmpty(), qPrintable(error));
        QCOMPARE(qgetenv("HOME"), home + "/home");
        QCOMPARE(qgetenv("XDG_RUNTIME_DIR"), home + "/runtime");
        struct stat st {};
        QCOMPARE(::stat((home + "/runtime").constData(), &st), 0);
        // The XDG rules ask that the runtime folder be open to its owner alone.
        QCOMPARE(st.st_mode & 0777, 0700u);
        for (const auto location :
             {QStandardPaths::GenericDataLocation, QStandardPaths::GenericConfigLocation,
              QStandardPaths::GenericCacheLocation, QStandardPaths::RuntimeLocation,
              QStandardPaths::HomeLocation}) {
            const QString path = QStandardPaths::writableLocation(location);
            // The slash at the end matters: without it a sibling such as "dh2" would pass as lying
            // below "dh".
            QVERIFY2(path.startsWith(QFile::decodeName(home) + '/'), qPrintable(path));
        }
    }

    void genTreeIsDeterministicAndExact()
    {
        ScratchDir tmp;
        const QByteArray base = tmp.path();
        QString error;
        const auto first = generateTree(base + "/a", 3000, 7, error);
        QVERIFY2(first, qPrintable(error));
        QVERIFY2(generateTree(base + "/b", 3000, 7, error), qPrintable(error));
        // The same size with another seed, to show further down that the seed really changes the
        // tree.
        QVERIFY2(generateTree(base + "/c", 3000, 8, error), qPrintable(error));
        const Listed a = listTree(base + "/a");
        const Listed b = listTree(base + "/b");
        // listTree leaves out the root itself, so the count asked for means the entries below it.
        QCOMPARE(a.entries.size(), 3000);
        QCOMPARE(first->entries, 3000);
        // Folders, files and links have to add up to the total, so no entry is counted twice or
        // left out.
        QCOMPARE(first->folders + first->files + first->links, 3000);
        QCOMPARE(a.entries, b.entries);
        QVERIFY(a.entries != listTree(base + "/c").entries);
        // Ages count back from the moment of generation, so two runs differ only by
        // the time between them.
        for (auto it = a.mtimes.cbegin(); it != a.mtimes.cend(); ++it)
            QVERIFY2(std::llabs(it.value() - b.mtimes.value(it.key())) <= 5, it.key().constData());
    }

    void genTreeHasTheShapesOfAHomeFolder()
    {
        ScratchDir tmp;
        const QByteArray root = tmp.path() + "/t";
        QString error;
        const auto stats = generateTree(root, 5000, 1, error);
        QVERIFY2(stats, qPrintable(error));
        const Listed listed = listTree(root);
        QSet<QString> extensions;
        bool noExtension = false, chinese = false, hiddenFolder = false, linkToFile = false,
             linkToFolder = false, bundle = false, undecodable = false, severalDots = false,
             longName = false;
        int maxDepth = 0;
        qint64 largest = 0;
        for (auto it = listed.entries.cbegin(); it != listed.entries.cend(); ++it) {
            const QByteArray& rel = it.key();
            // For an entry directly below the root lastIndexOf gives -1, and mid(0) is then the
            // whole name.
            const QByteArray name = rel.mid(rel.lastIndexOf('/') + 1);
            // One more than the number of slashes: "a/b/c" has depth 3.
            maxDepth = std::max(maxDepth, static_cast<int>(rel.count('/')) + 1);
            const QString decoded = QString::fromUtf8(name);
            // Decoding replaces bytes that are not valid UTF-8, so such a name does not come back
            // the same.
            undecodable |= decoded.toUtf8() != name;
            chinese |= decoded.contains(QRegularExpression(QStringLiteral("^\\p{Han}{2,4}")));
            longName |= name.size() > 100;
            if (it.value() == "dir") {
                hiddenFolder |= name.startsWith('.');
                // The ending alone is not enough; the folder must also hold the property list that
                // a bundle has.
                bundle |=
                    name.endsWith(".app") && listed.entries.contains(rel + "/Contents/Info.plist");
                continue;
            }
            if (it.value().startsWith("link:")) {
                const QByteArray target = it.value().mid(5);
                // The target is resolved from the folder that holds the link. For a link directly
                // below the root this part is empty, and cleanPath drops the doubled slash.
                const QByteArray dir =
                    rel.contains('/') ? rel.left(rel.lastIndexOf('/')) : QByteArray();
                const QString resolved =
                    QDir::cleanPath(QFile::decodeName(root) + '/' + QFile::decodeName(dir) + '/' +
                                    QFile::decodeName(target));
                // QFileInfo follows links, so these two questions are about the target. A link
                // that leads nowhere sets neither flag.
                const QFileInfo info(resolved);
                linkToFile |= info.isFile();
                linkToFolder |= info.isDir();
                continue;
            }
            largest = std::max(largest, it.value().mid(5).toLongLong());
            severalDots |= name.count('.') >= 3 && !name.startsWith('.');
            // The search starts at index 1 so that the leading dot of a hidden file is not taken
            // for the start of an extension: ".profile" counts as having none.
            const qsizetype dot = name.indexOf('.', 1);
            if (dot < 0)
                noExtension = true;
            else
                extensions.insert(QString::fromUtf8(name.mid(name.lastIndexOf('.') + 1)));
            // The last dot of "a.tar.gz" yields just "gz", so the double extension is added
            // separately.
            if (name.endsWith(".tar.gz") || name.endsWith(".tar.bz2"))
                extensions.insert(
                    QString::fromUtf8(name.endsWith(".tar.gz") ? "tar.gz" : "tar.bz2"));
        }
        // Each extension the program assigns to a category must occur at least once among the 5000
        // entries. An extension added to FileTypes must therefore be generated too, or this fails.
        for (const auto category : kAllFileTypeCategories) {
            for (const QString& ext : FileTypes::extensions(category))
                QVERIFY2(extensions.contains(ext), qPrintable(ext));
        }
        QVERIFY(noExtension);
        QVERIFY(chinese);
        QVERIFY(hiddenFolder);
        QVERIFY(linkToFile);
        QVERIFY(linkToFolder);
        QVERIFY(bundle);
        QVERIFY(undecodable);
        QVERIFY(severalDots);
        QVERIFY(longName);
        QVERIFY(maxDepth >= 6);
        QVERIFY(largest > 1024LL * 1024 * 1024); // the enormous size preset is reached
    }

    void genTreeWritesOnlyIntoANewOrEmptyFolder()
    {
        QTemporaryDir tmp;
        const QByteArray root = QFile::encodeName(tmp.path());
        QFile keep(tmp.filePath("keep.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        QString error;
        QVERIFY(!generateTree(root, 10, 1, error));
        QVERIFY(error.contains("not empty"));
        // A refused call must also leave the folder as it found it.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"keep.txt"});
        // The check is about the target itself: a new folder is accepted although its parent holds
        // a file.
        QVERIFY(generateTree(root + "/small", 3, 1, error));
        QCOMPARE(listTree(root + "/small").entries.size(), 3);
    }

    void childRunsReportStatusOutputAndFailure()
    {
        const ChildRun ok = runChild({"sh", "-c", "echo out; echo err >&2; exit 0"}, true);
        QVERIFY(ok.succeeded());
        QCOMPARE(ok.output, QByteArray("out\n"));
        QCOMPARE(ok.errorOutput, QByteArray("err\n"));
        QVERIFY(ok.peakResidentBytes > 0);
        const ChildRun failed = runChild({"sh", "-c", "echo why >&2; exit 3"}, false);
        // Here the second argument is false, and the child's error text still has to reach
        // failureText.
        QCOMPARE(failed.exitCode, 3);
        QVERIFY(failed.failureText().contains("why"));
        const ChildRun missing = runChild({"zentrova-no-such-tool"}, false);
        // A program that cannot be found is told apart from one that ran and failed, and it also
        // needs a text to show.
        QVERIFY(!missing.started);
        QVERIFY(!missing.failureText().isEmpty());

        QString failure;
        QVERIFY(!measure(1, 5, childTrial({"sh", "-c", "exit 3"}), failure));
        QVERIFY(failure.contains("3"));
        // The last argument makes exit status 1 acceptable, so the same kind of child that would
        // count as failed yields a timing. Search tools commonly end with 1 when nothing matches.
        QVERIFY(measure(0, 2, childTrial({"sh", "-c", "exit 1"}, nullptr, 1), failure));
    }

    void medianOfRuns()
    {
        QCOMPARE((Timing{{5, 1, 3}}).median(), 3.0);
        // An even number of values gives the mean of the middle two: 1, 2, 3, 4 lead to (2 + 3) /
        // 2 = 2.5. The values are given unsorted on purpose of the check.
        QCOMPARE((Timing{{4, 1, 3, 2}}).median(), 2.5);
        QCOMPARE((Timing{{4, 1, 3, 2}}).minimum(), 1.0);
        int calls = 0;
        QString failure;
        // Two warm-ups and five timed runs return 1 to 7. The timed ones are 3 to 7 with median 5;
        // with the warm-ups counted it would be 4.
        const auto t = measure(
            2, 5, [&](QString&) { return std::optional<double>(++calls); }, failure);
        QVERIFY(t);
        QCOMPARE(calls, 7);
        QCOMPARE(t->median(), 5.0); // the warm-ups (1, 2) are not counted
    }

    // The run with hooks standing in for the index: every change case applies and is
    // seen by the file system as its lists say, the tree is left as it was, and the
    // JSON carries our figures with their ratios.
    void runDrivesTheHooksAndWritesTheTable()
    {
        ScratchDir tmp;
        const QByteArray home = tmp.path() + "/home";
        const QByteArray tree = tmp.path() + "/tree";
        QString error;
        QVERIFY(generateTree(tree, 400, 3, error));
        const Listed before = listTree(tree);

        // The hooks log their calls here by reference, and the order and number of calls are
        // checked after the run.
        QStringList calls;
        OursHooks hooks;
        hooks.rebuild = [&](const BenchContext& ctx) {
            calls << "rebuild";
            RebuildFigures f;
            f.seconds = Figure::of(1.0);
            f.walkSeconds = Figure::notMeasured();
            f.peakResidentBytes = Figure::of(1024.0 * 1024);
            f.databaseBytes = Figure::notMeasured();
            // Comes back as ours_count of the rebuild row, which shows that the context carries
            // the size of the tree.
            f.rows = ctx.entries;
            return f;
        };
        hooks.query = [&](const BenchContext&, const QueryCase& q) {
            calls << "query";
            return QueryFigures{Figure::of(0.001),
                                q.query.mode.kind == SearchMode::Kind::regex ? 1 : 2};
        };
        hooks.change = [&](const BenchContext&, const ChangeCase& change) {
            calls << QString::fromLatin1(change.id);
            QString failure;
            // This changes the real tree. The lists are checked right afterwards, before a later
            // change can undo the effect.
            if (!change.apply(failure))
                return Figure{std::nullopt, failure};
            struct stat st {};
            // lstat is used so that a link counts as present even if its target is gone.
            for (const QByteArray& path : change.present) {
                if (::lstat(path.constData(), &st) != 0)
                    return Figure{std::nullopt, QString::fromLatin1("missing " + path)};
            }
            for (const QByteArray& path : change.absent) {
                if (::lstat(path.constData(), &st) == 0)
                    return Figure{std::nullopt, QString::fromLatin1("still there " + path)};
            }
            return Figure::of(0.5);
        };
        hooks.firstChanges = [&](const BenchContext& ctx, const QList<ChangeCase>& changes) {
            calls << "first";
            Figure last = Figure::notMeasured();
            // Goes through the change hook, so these changes log their own ids after "first" and
            // undergo the same file checks.
            for (const ChangeCase& one : changes)
                last = hooks.change(ctx, one);
            return last;
        };
        hooks.idleSearchPeakResidentBytes = [](const BenchContext&) {
            return Figure::notMeasured();
        };
        hooks.scanSearchPeakResidentBytes = [](const BenchContext&) { return Figure::of(1e6); };

        // Must come before runBenchmark, as in main, so that the standard paths already lie in the
        // scratch folder.
        QVERIFY(!setUpDataHome(home, error).isEmpty());
        RunOptions options;
        options.tree = tree;
        QCOMPARE(runBenchmark(options, home, hooks), 0);
        QCOMPARE(calls.first(), QStringLiteral("rebuild"));
        QCOMPARE(calls.count("query"), 12);
        QCOMPARE(calls.count("first"), 1);
        QCOMPARE(calls.count("touch"), 10);
        // The order is part of the check: files are created, renamed and then deleted, and the
        // folder is moved into, renamed and deleted last.
        QCOMPARE(
            calls.mid(calls.size() - 6),
            (QStringList{"change_create_files", "change_rename_files", "change_delete_files",
                         "change_move_in_folder", "change_rename_folder", "change_delete_folder"}));
        // Just the entries are compared, since adding and removing files alters the modification
        // times of their folders.
        QCOMPARE(listTree(tree).entries, before.entries);

        QFile file(QFile::decodeName(home + "/bench-results.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(doc.value("entries").toInteger(), 400);
        // Keyed by id, so two rows with the same id would collapse into one and the count of 29
        // would fail.
        QMap<QString, QJsonObject> rows;
        for (const QJsonValue& v : doc.value("rows").toArray())
            rows.insert(v.toObject().value("id").toString(), v.toObject());
        QCOMPARE(rows.size(), 29);
        QCOMPARE(rows["change_first_after_rebuild"].value("ours").toDouble(), 0.5);
        QVERIFY(rows["memory_idle_program"].value("ours").isNull());
        QCOMPARE(rows["memory_search_after_scan"].value("ours").toDouble(), 1e6);
        // If a hook's file check failed, its text is in ours_note and is printed here in place of
        // a bare mismatch.
        for (const QString& id :
             {QStringLiteral("change_create_files"), QStringLiteral("change_delete_folder")})
            QVERIFY2(rows[id].value("ours").toDouble() == 0.5,
                     qPrintable(rows[id].value("ours_note").toString()));
        const QJsonObject rebuild = rows["rebuild_vs_updatedb"];
        QCOMPARE(rebuild.value("ours_count").toInteger(), 400);
        QVERIFY(rows["walk_vs_find"].value("ours").isNull());
        QCOMPARE(rows["walk_vs_find"].value("ours_note").toString(),
                 QStringLiteral("not measured"));
        // The ratio is ours divided by the peer's. As the hook reports 1.0 s, a peer time of 4 s
        // would give 0.25.
        if (!findExecutable("updatedb").isEmpty()) {
            QVERIFY(rebuild.value("peer").toDouble() > 0);
            QCOMPARE(rebuild.value("ratio").toDouble(), 1.0 / rebuild.value("peer").toDouble());
        }
        if (!findExecutable("plocate").isEmpty()) {
            // Root of the tree aside, plocate counts what the tree holds.
            QVERIFY(rows["query_common"].value("peer_count").toInteger() > 0);
            QVERIFY(rows["query_common"].value("peer_page_s").toDouble() > 0);
        }
    }

    void searchOptionsBuildTheQuery()
    {
        // The words after "--" are joined with a space. The "r:" prefix selects regex mode and
        // stays in the text.
        const SearchOptions o = parseSearchOptions(
            {"--sort", "size", "--desc", "--category", "image", "--size", "large", "--date", "week",
             "--limit", "5", "--offset", "10", "--", "r:^IMG", "x"});
        QCOMPARE(o.query.text, QStringLiteral("r:^IMG x"));
        QCOMPARE(o.query.mode.kind, SearchMode::Kind::regex);
        QCOMPARE(o.query.sortBy, SortField::size);
        QVERIFY(!o.query.sortAscending);
        QCOMPARE(o.query.filter.category, FileTypeCategory::image);
        QCOMPARE(o.query.filter.sizePreset, SizePreset::large);
        QCOMPARE(o.query.filter.datePreset, DatePreset::week);
        QCOMPARE(o.limit, 5);
        QCOMPARE(o.offset, 10);
        // Options after "--" are query text.
        QCOMPARE(parseSearchOptions({"--", "--desc"}).query.text, QStringLiteral("--desc"));
        // A leading U+FEFF is query text like any other character.
        QCOMPARE(parseSearchOptions({"--", "\xEF\xBB\xBFreport"}).query.text,
                 QString(QChar(0xFEFF)) + QStringLiteral("report"));
    }

    void indexOptionsBuildTheConfiguration()
    {
        QTemporaryDir tmp;
        const QByteArray root = QFile::encodeName(tmp.path());
        // Both paths come out normalized: the slash at the end is dropped, and "x/../y" becomes
        // "y" although neither folder exists.
        const IndexOptions o =
            parseIndexOptions({"--root", root + "/", "--skip-hidden", "--skip-symlinks",
                               "--no-skip-packages", "--exclude", root + "/x/../y"});
        QCOMPARE(o.config.includedPaths, QStringList{tmp.path()});
        // Only the exclusions given: the defaults hold /tmp, which would hide the tree.
        QCOMPARE(o.config.excludedPaths, QStringList{tmp.path() + "/y"});
        QVERIFY(o.config.skipHiddenFiles);
        QVERIFY(o.config.skipSymlinks);
        QVERIFY(!o.config.skipPackageContents);
    }

    void badCommandLinesAreUsageErrors_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QList<QByteArray>>("args");
        // The query has to follow "--", so options alone are refused.
        QTest::newRow("search without query")
            << QByteArray("search") << QList<QByteArray>{"--desc"};
        QTest::newRow("search bad sort")
            << QByteArray("search") << QList<QByteArray>{"--sort", "colour", "--", "a"};
        // A limit of 0 is refused as well, not read as "no limit".
        QTest::newRow("search bad limit")
            << QByteArray("search") << QList<QByteArray>{"--limit", "0", "--", "a"};
        QTest::newRow("search unknown")
            << QByteArray("search") << QList<QByteArray>{"--fast", "--", "a"};
        QTest::newRow("search value missing")
            << QByteArray("search") << QList<QByteArray>{"--size"};
        QTest::newRow("index no root") << QByteArray("index") << QList<QByteArray>{"--skip-hidden"};
        // A root must exist when the options are parsed, unlike the excluded path in the test
        // above.
        QTest::newRow("index missing root")
            << QByteArray("index") << QList<QByteArray>{"--root", "/no/such/dir"};
        QTest::newRow("monitor no seconds") << QByteArray("monitor") << QList<QByteArray>{};
        QTest::newRow("monitor bad seconds")
            << QByteArray("monitor") << QList<QByteArray>{"--seconds", "-1"};
    }

    void badCommandLinesAreUsageErrors()
    {
        QFETCH(QByteArray, command);
        QFETCH(QList<QByteArray>, args);
        bool thrown = false;
        try {
            if (command == "search")
                parseSearchOptions(args);
            else if (command == "index")
                parseIndexOptions(args);
            else
                parseMonitorOptions(args);
        } catch (const UsageError&) {
            // Just UsageError counts, the type main turns into status 2. Another exception is not
            // caught here and so does not pass for a usage error.
            thrown = true;
        }
        QVERIFY(thrown);
    }
};

// Creates a QCoreApplication, so the tests need no display. The moc file is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBenchDriver)
#include "tst_BenchDriver.moc"
