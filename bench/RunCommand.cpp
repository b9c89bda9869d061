/*
 * Measures one tree from start to finish: it picks or generates the tree, times the peer programs
 * as child processes, obtains our own figures through the hooks, and turns each comparison into a
 * Row that feeds both the markdown table and the JSON. Figures carry either a value or a note, so
 * a missing peer travels through the same path as a measured one and ends as text in its cell. The
 * order of the steps matters: plocate's peak is taken before the first hook runs, the queries need
 * the database that updatedb has just written, and each incremental change starts from the files
 * the previous one left. The names used by the changes are shared with the clean-up, which runs
 * before and after them. Progress and errors go to standard error, which keeps standard output for
 * the table.
 */
#include "RunCommand.h"

#include "Arguments.h"
#include "FileTreeUtil.h"
#include "JsonWriter.h"
#include "PeerTools.h"
#include "ProcessStats.h"
#include "TreeGenerator.h"
#include "TreeVocabulary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zs::bench {

namespace {

// The seed is part of the stamp but not of the generated folder's name. After a change here, a
// tree generated earlier no longer matches its stamp, and prepareTree stops until that tree is
// removed.
constexpr std::uint64_t kRunSeed = 1;
// The clean-up counts up to this same number. If it is lowered, loose files with higher numbers
// that a cut-short run left behind are no longer removed; the folders are, because they go as a
// whole.
constexpr int kChangeCount = 1000;
constexpr int kFirstChangeCount = 10;

// Selects the formatting in the table and the unit name in the JSON. The values themselves stay in
// plain seconds or bytes in both cases.
enum class Unit { seconds, bytes };

// One comparison, printed as one table line and one JSON object. The optional members below appear
// in the JSON but not in the table.
struct Row {
    QByteArray id;
    QString operation;
    Unit unit = Unit::seconds;
    Figure ours;
    Figure peer;
    QString peerTool;
    // For the rebuild rows this is the number of rows indexed, for the queries the total number of
    // matches; other rows leave it unset.
    std::optional<qint64> oursCount;
    std::optional<qint64> peerCount;
    std::optional<double> peerPageSeconds;  // queries: plocate --limit 200 alone
    std::optional<double> peerCountSeconds; // queries: plocate --count alone
};

// Sets the members that all rows share. The counts and the separate plocate times stay unset, and
// the caller fills them in afterwards where they apply.
Row makeRow(const QByteArray& id, const QString& operation, Unit unit, const Figure& ours,
            const Figure& peer, const QString& peerTool)
{
    Row row;
    row.id = id;
    row.operation = operation;
    row.unit = unit;
    row.ours = ours;
    row.peer = peer;
    row.peerTool = peerTool;
    return row;
}

// A figure without a value, whose note gives the reason. formatValue prints that note in place of
// a number, and ratioOf then yields no ratio.
Figure unavailable(const QString& why)
{
    return {std::nullopt, why};
}

// Ours divided by the peer, so a result below 1 means that ours is the smaller: 0.5 s against 2 s
// gives 0.25. A missing value on either side, or a peer of zero, gives none instead of a division
// by zero.
std::optional<double> ratioOf(const Row& row)
{
    if (!row.ours.value || !row.peer.value || *row.peer.value <= 0)
        return std::nullopt;
    return *row.ours.value / *row.peer.value;
}

// Examples: 0.0123 seconds becomes "12.3 ms", 1.5 seconds "1.50 s" and 1572864 bytes "1.5 MiB".
// Bytes are handled before the test for values below 1, so a size is never shown as milliseconds.
QString formatValue(Unit unit, const Figure& figure)
{
    if (!figure.value)
        return figure.note.isEmpty() ? QStringLiteral("—") : figure.note;
    const double v = *figure.value;
    if (unit == Unit::bytes)
        return QString::asprintf("%.1f MiB", v / (1024.0 * 1024.0));
    if (v < 1)
        return QString::asprintf("%.1f ms", v * 1000);
    return QString::asprintf("%.2f s", v);
}

// The failure text is used only when there is no timing, so a message left in the shared error
// string by an earlier step does no harm after a success.
Figure fromTiming(const std::optional<Timing>& timing, const QString& failure)
{
    if (!timing)
        return unavailable(QStringLiteral("failed: ") + failure);
    return Figure::of(timing->median());
}

// Gives -1 when stat() fails, because 0 is a real size, that of an empty file.
qint64 fileBytes(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 ? static_cast<qint64>(st.st_size) : -1;
}

// Reads errno, so call it directly after the failing call, before anything else can overwrite it.
// The three values go into one arg() call, which substitutes them in a single pass; a path that
// itself contains "%1" is therefore left as it is.
QString errnoText(const char* what, const QByteArray& path)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QString::fromLatin1(what), QFile::decodeName(path),
             QString::fromLocal8Bit(std::strerror(errno)));
}

// The text goes through SearchQuery::fromText, so prefixes in it count as query syntax; the
// regular expression case depends on this with its "r:".
SearchQuery makeQuery(const QString& text, SortField sort = SortField::relevance,
                      bool ascending = true, FileTypeCategory category = FileTypeCategory::all)
{
    SearchFilter filter;
    filter.category = category;
    return SearchQuery::fromText(text, filter, sort, ascending);
}

// Each case pairs our query with the pattern given to plocate. Where plocate has no equivalent, as
// with sorting or the category, it gets the plain common term and the note says what it leaves
// out, so the reader knows that the two sides did different work.
QList<QueryCase> queryCases()
{
    using namespace vocabulary;
    const QString common = QString::fromUtf8(kCommonTerm);
    const QString noSort = QStringLiteral("plocate does not sort");
    QList<QueryCase> cases;
    const auto add = [&](const char* id, const QString& label, const SearchQuery& query,
                         const QByteArray& pattern, bool regex = false, const QString& note = {}) {
        cases.append({id, label, query, pattern, regex, note});
    };
    add("query_rare", QStringLiteral("query: rare term \"%1\"").arg(QString::fromUtf8(kRareTerm)),
        makeQuery(QString::fromUtf8(kRareTerm)), kRareTerm);
    add("query_common", QStringLiteral("query: common term \"%1\"").arg(common), makeQuery(common),
        kCommonTerm);
    add("query_one_char",
        QStringLiteral("query: 1 character \"%1\"").arg(QString::fromUtf8(kOneCharTerm)),
        makeQuery(QString::fromUtf8(kOneCharTerm)), kOneCharTerm);
    add("query_two_chars",
        QStringLiteral("query: 2 characters \"%1\"").arg(QString::fromUtf8(kTwoCharTerm)),
        makeQuery(QString::fromUtf8(kTwoCharTerm)), kTwoCharTerm);
    add("query_chinese_two",
        QStringLiteral("query: 2 Chinese characters \"%1\"")
            .arg(QString::fromUtf8(kChineseTwoChars)),
        makeQuery(QString::fromUtf8(kChineseTwoChars)), kChineseTwoChars);
    add("query_chinese_three",
        QStringLiteral("query: 3 Chinese characters \"%1\"")
            .arg(QString::fromUtf8(kChineseThreeChars)),
        makeQuery(QString::fromUtf8(kChineseThreeChars)), kChineseThreeChars);
    add("query_glob", QStringLiteral("query: glob \"%1\"").arg(QString::fromUtf8(kGlob)),
        makeQuery(QString::fromUtf8(kGlob)), kGlob);
    // The two sides are told about the expression differently: ours by the "r:" prefix in the
    // text, the peer by the bare pattern plus the regex flag.
    add("query_regex",
        QStringLiteral("query: regular expression \"%1\"").arg(QString::fromUtf8(kRegex)),
        makeQuery(QStringLiteral("r:") + QString::fromUtf8(kRegex)), kRegex, true);
    add("query_sort_name", QStringLiteral("query: \"%1\" sorted by name").arg(common),
        makeQuery(common, SortField::name), kCommonTerm, false, noSort);
    // The false is the ascending argument, which puts the largest first; the date case below uses
    // it in the same way for the newest.
    add("query_sort_size",
        QStringLiteral("query: \"%1\" sorted by size, largest first").arg(common),
        makeQuery(common, SortField::size, false), kCommonTerm, false, noSort);
    add("query_sort_date", QStringLiteral("query: \"%1\" sorted by date, newest first").arg(common),
        makeQuery(common, SortField::date, false), kCommonTerm, false, noSort);
    add("query_category", QStringLiteral("query: \"%1\" in category document").arg(common),
        makeQuery(common, SortField::relevance, true, FileTypeCategory::document), kCommonTerm,
        false, QStringLiteral("plocate has no type filter"));
    return cases;
}

// Pads the number to four digits: prefix "item-", 7 and ".dat" give "item-0007.dat", and 1000 fits
// exactly. A longer number is not cut, so names stay distinct beyond 9999. The cases and the
// clean-up both build their names here and so agree on them.
QByteArray numbered(const QByteArray& prefix, int i, const char* suffix)
{
    return prefix + QByteArray::number(i).rightJustified(4, '0') + suffix;
}

// O_EXCL makes an existing file an error. Without it, a leftover file would be opened without a
// word, and the step would count as done although nothing had been created for the index to
// notice.
bool createEmptyFile(const QByteArray& path, QString& error)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errnoText("cannot create", path);
        return false;
    }
    ::close(fd);
    return true;
}

// The incremental changes, each building on the one before; the names start with
// "zsbench-" so that the clean-up removes only what the run made.
QList<ChangeCase> changeCases(const QByteArray& tree, const QByteArray& staging)
{
    // The paths are worked out here and captured by value in the closures below. The closures thus
    // stay valid after this function returns, and running one does not include the cost of
    // building a thousand names.
    QList<QByteArray> created, renamed, stagedFiles, movedIn, folderRenamed;
    for (int i = 1; i <= kChangeCount; ++i) {
        created << numbered(tree + "/zsbench-file-", i, ".txt");
        renamed << numbered(tree + "/zsbench-renamed-", i, ".txt");
        stagedFiles << numbered(staging + "/zsbench-folder/item-", i, ".dat");
        movedIn << numbered(tree + "/zsbench-folder/item-", i, ".dat");
        folderRenamed << numbered(tree + "/zsbench-folder-renamed/item-", i, ".dat");
    }
    const QByteArray folder = tree + "/zsbench-folder";
    const QByteArray renamedFolder = tree + "/zsbench-folder-renamed";
    QList<ChangeCase> cases;
    // The last two lists of a case are the paths that exist after the step and those that it took
    // away: creating fills the first, deleting the second, and renaming both.
    cases.append({"change_create_files",
                  QStringLiteral("create %1 files").arg(kChangeCount),
                  [created](QString& error) {
                      for (const QByteArray& path : created) {
                          if (!createEmptyFile(path, error))
                              return false;
                      }
                      return true;
                  },
                  created,
                  {}});
    cases.append({"change_rename_files", QStringLiteral("rename %1 files").arg(kChangeCount),
                  [created, renamed](QString& error) {
                      for (qsizetype i = 0; i < created.size(); ++i) {
                          // rename() replaces an existing target silently, so the new names must
                          // be free beforehand; the clean-up before the changes sees to that. A
                          // failure part of the way leaves files under both sets of names, and
                          // removeChanges covers both.
                          if (::rename(created[i].constData(), renamed[i].constData()) != 0) {
                              error = errnoText("cannot rename", created[i]);
                              return false;
                          }
                      }
                      return true;
                  },
                  renamed, created});
    cases.append({"change_delete_files",
                  QStringLiteral("delete %1 files").arg(kChangeCount),
                  [renamed](QString& error) {
                      for (const QByteArray& path : renamed) {
                          if (::unlink(path.constData()) != 0) {
                              error = errnoText("cannot delete", path);
                              return false;
                          }
                      }
                      return true;
                  },
                  {},
                  renamed});
    // For the file system this is a single rename, yet 1001 paths are expected afterwards: the
    // folder and its 1000 files.
    cases.append({"change_move_in_folder",
                  QStringLiteral("move in a folder of %1 files").arg(kChangeCount),
                  [staging, folder, stagedFiles](QString& error) {
                      // The staged folder was filled before the clock started (see stageFolder).
                      const QByteArray from = staging + "/zsbench-folder";
                      // rename() works only within one file system. When the staging folder and
                      // the tree lie on different ones, it fails and the case reports the error.
                      if (::rename(from.constData(), folder.constData()) != 0) {
                          error = errnoText("cannot move in", from);
                          return false;
                      }
                      return true;
                  },
                  QList<QByteArray>{folder} + movedIn,
                  {}});
    // Again one rename, but with 1001 paths expected to appear and 1001 to disappear, since the
    // path of each file inside changes with that of the folder.
    cases.append(
        {"change_rename_folder", QStringLiteral("rename a folder of %1 files").arg(kChangeCount),
         [folder, renamedFolder](QString& error) {
             if (::rename(folder.constData(), renamedFolder.constData()) != 0) {
                 error = errnoText("cannot rename", folder);
                 return false;
             }
             return true;
         },
         QList<QByteArray>{renamedFolder} + folderRenamed, QList<QByteArray>{folder} + movedIn});
    cases.append({"change_delete_folder",
                  QStringLiteral("delete a folder of %1 files").arg(kChangeCount),
                  [renamedFolder](QString& error) {
                      // The folder still holds its files, and rmdir() refuses a folder that is not
                      // empty, so the whole subtree is removed.
                      if (!removeTree(renamedFolder)) {
                          error = errnoText("cannot delete", renamedFolder);
                          return false;
                      }
                      return true;
                  },
                  {},
                  QList<QByteArray>{renamedFolder} + folderRenamed});
    return cases;
}

// Fills the folder that the move-in case moves into the tree, outside the tree.
bool stageFolder(const QByteArray& staging, QString& error)
{
    const QByteArray folder = staging + "/zsbench-folder";
    // The conditions run in order and stop at the first failure. An existing staging folder is
    // accepted, but the inner folder must be newly made, so that it holds exactly the files
    // created below and no remains of an earlier run.
    if (!removeTree(folder) || (::mkdir(staging.constData(), 0755) != 0 && errno != EEXIST) ||
        ::mkdir(folder.constData(), 0755) != 0) {
        error = errnoText("cannot make", folder);
        return false;
    }
    for (int i = 1; i <= kChangeCount; ++i) {
        if (!createEmptyFile(numbered(folder + "/item-", i, ".dat"), error))
            return false;
    }
    return true;
}

// Files created one at a time right after a rebuild.
QList<ChangeCase> firstChangeCases(const QByteArray& tree)
{
    // Each file is a case of its own, so the hook can apply them one by one. They share an id and
    // have no label because their result goes into a single row, which runBenchmark names itself.
    QList<ChangeCase> cases;
    for (int i = 1; i <= kFirstChangeCount; ++i) {
        const QByteArray path = numbered(tree + "/zsbench-touched-", i, ".txt");
        cases.append({"touch",
                      QString(),
                      [path](QString& error) { return createEmptyFile(path, error); },
                      {path},
                      {}});
    }
    return cases;
}

// Results are ignored, since many of these paths are normally absent: after a complete sequence
// the change cases have already deleted or moved their own files. The names must match those in
// changeCases and firstChangeCases; a new case that creates other names needs its clean-up here,
// or its files stay in the measured tree.
void removeChanges(const QByteArray& tree, const QByteArray& staging)
{
    for (int i = 1; i <= kFirstChangeCount; ++i)
        ::unlink(numbered(tree + "/zsbench-touched-", i, ".txt").constData());
    for (int i = 1; i <= kChangeCount; ++i) {
        ::unlink(numbered(tree + "/zsbench-file-", i, ".txt").constData());
        ::unlink(numbered(tree + "/zsbench-renamed-", i, ".txt").constData());
    }
    removeTree(tree + "/zsbench-folder");
    removeTree(tree + "/zsbench-folder-renamed");
    removeTree(staging);
}

// The tree to measure: the given one as it is, or one generated with the run's
// entries (reused by a later run with the same entries, recognised by its stamp).
std::optional<BenchContext> prepareTree(const RunOptions& options, const QByteArray& dataHome,
                                        bool& generated, QString& error)
{
    BenchContext ctx;
    ctx.dataHome = dataHome;
    QByteArray tree = options.tree;
    QByteArray stamp;
    const QByteArray expectedStamp = "entries=" + QByteArray::number(options.entries) +
                                     " seed=" + QByteArray::number(kRunSeed) + "\n";
    // Without --tree the tree lives in the data home under a name made from its size, for example
    // "tree-1000000" with the stamp "tree-1000000.done". The stamp lies beside the tree, not
    // inside, so it is not counted as an entry. For a given tree the stamp stays empty, which
    // turns off the check and the writing below.
    if (tree.isEmpty()) {
        tree = dataHome + "/tree-" + QByteArray::number(options.entries);
        stamp = tree + ".done";
    }
    // A relative --tree is resolved against the current folder once, here. The result is handed to
    // the peers and the hooks and is the prefix of the paths of the changes.
    tree = QFileInfo(QFile::decodeName(tree)).absoluteFilePath().toLocal8Bit();
    generated = false;
    // A folder with content is measured and never generated into; one that is missing or empty
    // takes the other branch and is filled, even when it was given with --tree.
    if (isNonEmptyFolder(tree)) {
        if (!stamp.isEmpty()) {
            QFile f(QFile::decodeName(stamp));
            // The stamp is written only after the generation has succeeded. A folder with content
            // but without a matching stamp may thus be half made, and the run stops instead of
            // measuring it or deleting it.
            if (!f.open(QIODevice::ReadOnly) || f.readAll() != expectedStamp) {
                error = QStringLiteral("%1 holds an unfinished tree; remove it")
                            .arg(QFile::decodeName(tree));
                return std::nullopt;
            }
        }
        // The number comes from a walk of the tree, not from --entries, which plays no part for an
        // existing given tree. A negative count means that the walk failed.
        ctx.entries = countEntries(tree);
        if (ctx.entries < 0) {
            error = errnoText("cannot walk", tree);
            return std::nullopt;
        }
    } else {
        std::fprintf(stderr, "generating %lld entries in %s\n",
                     static_cast<long long>(options.entries), tree.constData());
        const std::optional<TreeStats> stats = generateTree(tree, options.entries, kRunSeed, error);
        if (!stats)
            return std::nullopt;
        ctx.entries = stats->entries;
        generated = true;
        if (!stamp.isEmpty()) {
            QFile f(QFile::decodeName(stamp));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(expectedStamp) < 0) {
                error = QStringLiteral("cannot write %1").arg(QFile::decodeName(stamp));
                return std::nullopt;
            }
        }
    }
    ctx.tree = tree;
    return ctx;
}

QByteArray rowJson(const Row& row)
{
    JsonObject o;
    o.addBytes("id", row.id)
        .addText("operation", row.operation)
        .addText("unit", row.unit == Unit::seconds ? QStringLiteral("s") : QStringLiteral("bytes"))
        .addNumber("ours", row.ours.value)
        .addText("ours_note", row.ours.note)
        .addNumber("peer", row.peer.value)
        .addText("peer_tool", row.peerTool)
        .addText("peer_note", row.peer.note)
        .addNumber("ratio", ratioOf(row));
    // Both branches write the key, so a count that was not obtained appears as null and is not
    // left out.
    if (row.oursCount)
        o.addInt("ours_count", *row.oursCount);
    else
        o.addNull("ours_count");
    if (row.peerCount)
        o.addInt("peer_count", *row.peerCount);
    else
        o.addNull("peer_count");
    o.addNumber("peer_page_s", row.peerPageSeconds).addNumber("peer_count_s", row.peerCountSeconds);
    return o.toJson();
}

// A bare "|" would end the table cell early. Labels contain search patterns and notes contain
// error texts, so either may hold one: "a|b" becomes "a\|b".
QString markdownCell(QString text)
{
    return text.replace(u'|', QStringLiteral("\\|"));
}

} // namespace

// When an option is repeated, the last value wins. --entries matters only if a tree has to be
// generated.
RunOptions parseRunOptions(const QList<QByteArray>& list)
{
    RunOptions options;
    Arguments args(list);
    while (!args.atEnd()) {
        const QByteArray arg = args.next();
        if (arg == "--entries")
            options.entries = args.integerValue(arg, 1);
        else if (arg == "--tree")
            options.tree = args.value(arg);
        else if (arg == "--json")
            options.jsonPath = args.value(arg);
        else
            unknownArgument("run", arg);
    }
    return options;
}

int runBenchmark(const RunOptions& options, const QByteArray& dataHome, const OursHooks& hooks)
{
    // Shared by the steps below and overwritten by later failures, so it is read directly after
    // the step that may have set it.
    QString error;
    bool generated = false;
    const std::optional<BenchContext> prepared = prepareTree(options, dataHome, generated, error);
    if (!prepared) {
        std::fprintf(stderr, "zentrova-bench run: %s\n", qPrintable(error));
        return 1;
    }
    const BenchContext ctx = *prepared;
    std::fprintf(stderr, "measuring %s (%lld entries)\n", ctx.tree.constData(),
                 static_cast<long long>(ctx.entries));

    QList<Row> rows;
    const QByteArray peerDb = dataHome + "/plocate.db";
    const bool haveUpdatedb = !findExecutable("updatedb").isEmpty();
    const bool havePlocate = !findExecutable("plocate").isEmpty();
    const bool haveFind = !findExecutable("find").isEmpty();

    // Peers of the rebuild.
    Figure updatedbTime = unavailable(QStringLiteral("updatedb not installed"));
    // All three figures start with the same reason, so a missing updatedb needs no branch of its
    // own.
    Figure updatedbPeak = updatedbTime;
    Figure plocateDbBytes = updatedbTime;
    bool plocateReady = false;
    if (haveUpdatedb) {
        qint64 peak = 0;
        const std::optional<Timing> t = measure(
            ctx.warmups, ctx.runs, childTrial(peers::updatedb(ctx.tree, peerDb), &peak), error);
        updatedbTime = fromTiming(t, error);
        if (t) {
            updatedbPeak = Figure::of(static_cast<double>(peak));
            plocateDbBytes = Figure::of(static_cast<double>(fileBytes(peerDb)));
            // Set only when updatedb has succeeded in this run. A plocate.db left by an earlier
            // run is therefore not queried, as it could describe another tree or an older state of
            // this one.
            plocateReady = havePlocate;
        } else {
            updatedbPeak = plocateDbBytes = updatedbTime;
        }
    }
    Figure findTime = unavailable(QStringLiteral("find not installed"));
    if (haveFind) {
        const std::optional<Timing> t =
            measure(ctx.warmups, ctx.runs, childTrial(peers::find(ctx.tree)), error);
        findTime = fromTiming(t, error);
    }

    // plocate's peak is taken before our side has opened anything: a child's peak from
    // wait4 includes the peak of this process at the time of the spawn.
    qint64 plocateQueryPeak = 0;
    // One run is enough here because a peak is wanted and not a time. The result is ignored: if
    // the run fails without setting the peak, it stays 0 and the memory rows show no peer value.
    if (plocateReady)
        childTrial(peers::plocate(peerDb, vocabulary::kCommonTerm, false, true), &plocateQueryPeak,
                   1)(error);

    // The rebuild is measured once, and its figures serve several rows: the two rebuild
    // comparisons, the walk, the peak memory and the database size.
    const RebuildFigures ours = hooks.rebuild(ctx);
    rows.append(makeRow("rebuild_vs_updatedb", QStringLiteral("rebuild — plocate updatedb"),
                        Unit::seconds, ours.seconds, updatedbTime, QStringLiteral("updatedb")));
    rows.back().oursCount = ours.rows;
    rows.append(makeRow("rebuild_vs_find", QStringLiteral("rebuild — find -printf"), Unit::seconds,
                        ours.seconds, findTime, QStringLiteral("find -printf")));
    rows.back().oursCount = ours.rows;
    rows.append(makeRow("walk_vs_find", QStringLiteral("walk alone — find -printf"), Unit::seconds,
                        ours.walkSeconds, findTime, QStringLiteral("find -printf")));

    // Queries: first page plus count on both sides.
    const Figure noPlocate = unavailable(havePlocate ? QStringLiteral("no plocate database")
                                                     : QStringLiteral("plocate not installed"));
    for (const QueryCase& query : queryCases()) {
        const QueryFigures mine = hooks.query(ctx, query);
        // The row starts with the reason why plocate is unavailable, which stands unless plocate
        // can be run below.
        Row row = makeRow(query.id, query.label, Unit::seconds, mine.seconds, noPlocate,
                          QStringLiteral("plocate"));
        row.oursCount = mine.total;
        if (plocateReady) {
            // Page and count are timed apart, which shows where plocate spends its time;
            // the row's figure is the sum of their medians.
            const auto timed = [&](bool count) {
                const auto argv = peers::plocate(peerDb, query.peerPattern, query.peerRegex, count);
                return measure(ctx.warmups, ctx.runs, childTrial(argv, nullptr, 1), error);
            };
            const std::optional<Timing> page = timed(false);
            // The count is not timed after a failed page, so the error string still holds the
            // message of the page when the row is filled in. With medians of 4 ms and 10 ms the
            // row shows 14 ms.
            const std::optional<Timing> count = page ? timed(true) : std::nullopt;
            if (page && count) {
                row.peer = Figure::of(page->median() + count->median(), query.peerNote);
                row.peerPageSeconds = page->median();
                row.peerCountSeconds = count->median();
            } else {
                row.peer = unavailable(QStringLiteral("failed: ") + error);
            }
            // A further run, outside the timing, whose output is read for the number of matches.
            // Output that is empty or not a number leaves ok false and the count unset. Beside our
            // own total, the count shows whether both sides found the same amount.
            const ChildRun counted =
                runChild(peers::plocate(peerDb, query.peerPattern, query.peerRegex, true), true);
            bool ok = false;
            const qint64 n = counted.output.trimmed().toLongLong(&ok);
            if (counted.started && ok)
                row.peerCount = n;
        }
        rows.append(row);
    }
    const Figure idle = hooks.idleSearchPeakResidentBytes(ctx);
    // A hook that is tested before its call is optional, and its absence shows as not measured.
    // The rebuild, query, idleSearchPeakResidentBytes and change hooks are called without a test
    // and must be set.
    const Figure afterScan = hooks.scanSearchPeakResidentBytes
                                 ? hooks.scanSearchPeakResidentBytes(ctx)
                                 : Figure::notMeasured();

    // Incremental changes; plocate has no incremental update to set beside them.
    const QByteArray staging = dataHome + "/staging";
    removeChanges(ctx.tree, staging); // of a run that was cut short
    rows.append(makeRow(
        "change_first_after_rebuild",
        QStringLiteral("first changes after a rebuild: touch %1 files").arg(kFirstChangeCount),
        Unit::seconds,
        hooks.firstChanges ? hooks.firstChanges(ctx, firstChangeCases(ctx.tree))
                           : Figure::notMeasured(),
        unavailable(QStringLiteral("no incremental update")), QStringLiteral("—")));
    for (const ChangeCase& change : changeCases(ctx.tree, staging)) {
        // Only the move-in case needs staging. It is done here, before the hook is called, so that
        // creating the files is not part of the measured change. If staging fails, the hook is
        // skipped and the row shows the reason.
        const bool staged = change.id != "change_move_in_folder" || stageFolder(staging, error);
        rows.append(makeRow(change.id, change.label, Unit::seconds,
                            staged ? hooks.change(ctx, change) : unavailable(error),
                            unavailable(QStringLiteral("no incremental update")),
                            QStringLiteral("—")));
    }
    // Taken before the final clean-up, whose deletions would be further changes to the tree while
    // these figures describe the state after the measured ones.
    const IndexFileFigures file =
        hooks.indexFile
            ? hooks.indexFile(ctx)
            : IndexFileFigures{Figure::notMeasured(), Figure::notMeasured(), Figure::notMeasured()};
    const Figure idleProgram =
        hooks.idleResidentBytes ? hooks.idleResidentBytes(ctx) : Figure::notMeasured();
    // Returns the tree to its earlier set of entries, so that a later run that reuses it starts
    // from the same tree.
    removeChanges(ctx.tree, staging);

    // Used for both search memory rows. A peak of 0 means that nothing was measured, so it is not
    // shown as a value.
    const Figure peerIdle = plocateReady && plocateQueryPeak > 0
                                ? Figure::of(static_cast<double>(plocateQueryPeak),
                                             QStringLiteral("peak of one plocate --count"))
                                : noPlocate;
    rows.append(makeRow("memory_rebuild_peak",
                        QStringLiteral("peak memory of the rebuild — updatedb"), Unit::bytes,
                        ours.peakResidentBytes, updatedbPeak, QStringLiteral("updatedb")));
    rows.append(makeRow("memory_idle_search",
                        QStringLiteral("peak memory, idle search connection — plocate query"),
                        Unit::bytes, idle, peerIdle, QStringLiteral("plocate")));
    rows.append(makeRow("memory_search_after_scan",
                        QStringLiteral("peak memory, search after a scan (r) — plocate query"),
                        Unit::bytes, afterScan, peerIdle, QStringLiteral("plocate")));
    rows.append(makeRow("database_bytes", QStringLiteral("database size — plocate.db"), Unit::bytes,
                        ours.databaseBytes, plocateDbBytes, QStringLiteral("plocate")));
    // Here the peer column holds our own size just after the rebuild, so the ratio is the growth
    // caused by the changes: 330 MiB against 300 MiB gives 1.10.
    rows.append(makeRow("database_bytes_after_changes",
                        QStringLiteral("database size after the changes — just after the rebuild"),
                        Unit::bytes, file.bytesNow, file.bytesAfterRebuild,
                        QStringLiteral("ours")));
    rows.append(makeRow("log_bytes_largest",
                        QStringLiteral("write-ahead log, largest after a change"), Unit::bytes,
                        file.largestLogBytes, unavailable(QStringLiteral("plocate keeps no log")),
                        QStringLiteral("—")));
    rows.append(makeRow("memory_idle_program",
                        QStringLiteral("memory of the idle index and search side, without the "
                                       "index file's pages"),
                        Unit::bytes, idleProgram,
                        unavailable(QStringLiteral("plocate keeps no program running")),
                        QStringLiteral("—")));

    // The table.
    const QString date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // The standard allows 0 here when the number cannot be determined; it is then printed and
    // stored as 0.
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("%lld entries, %u cores, %s; medians of %d runs after %d warm-up\n\n",
                static_cast<long long>(ctx.entries), cores, qPrintable(date), ctx.runs,
                ctx.warmups);
    std::printf("| operation | ours | peer | ratio |\n| --- | ---: | ---: | ---: |\n");
    for (const Row& row : rows) {
        const std::optional<double> ratio = ratioOf(row);
        QString peer = formatValue(row.unit, row.peer);
        // formatValue already prints the note when there is no value, so the note is added only
        // beside a number, as in "14.0 ms (plocate does not sort)".
        if (row.peer.value && !row.peer.note.isEmpty())
            peer += QStringLiteral(" (") + row.peer.note + u')';
        // The temporary strings behind the qPrintable() calls live until the whole printf
        // statement ends, so the pointers are valid here; kept in variables beyond it, they would
        // dangle.
        std::printf("| %s | %s | %s | %s |\n", qPrintable(markdownCell(row.operation)),
                    qPrintable(markdownCell(formatValue(row.unit, row.ours))),
                    qPrintable(markdownCell(peer)),
                    ratio ? qPrintable(QString::asprintf("%.2f×", *ratio)) : "—");
    }
    // Pushes the table out before the JSON is written, so the results are already visible if that
    // step fails.
    std::fflush(stdout);

    JsonArray rowArray;
    for (const Row& row : rows)
        rowArray.addRaw(rowJson(row));
    JsonObject doc;
    doc.addText("format", QStringLiteral("zentrova-bench/1"))
        .addText("date", date)
        .addInt("cores", cores)
        .addBytes("tree", ctx.tree)
        .addInt("entries", ctx.entries)
        .addBool("generated", generated)
        .addInt("seed", static_cast<qint64>(kRunSeed))
        .addInt("warmups", ctx.warmups)
        .addInt("runs", ctx.runs)
        .addRaw("rows", rowArray.toJson());
    const QByteArray jsonPath =
        options.jsonPath.isEmpty() ? dataHome + "/bench-results.json" : options.jsonPath;
    QFile out(QFile::decodeName(jsonPath));
    // Results of an earlier run at the same path are replaced. A failure gives exit status 1
    // although the table has been printed.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(doc.toJson() + '\n') < 0) {
        std::fprintf(stderr, "zentrova-bench run: cannot write %s\n", jsonPath.constData());
        return 1;
    }
    std::fprintf(stderr, "results written to %s\n", jsonPath.constData());
    return 0;
}

} // namespace zs::bench
