// zentrova-bench: generates test trees, drives the index as the program does, and
// measures it against plocate and find. See usage() for the subcommands.

#include "Arguments.h"
#include "DataHome.h"
#include "IndexCommands.h"
#include "JsonWriter.h"
#include "OursHooks.h"
#include "RestartCommand.h"
#include "RunCommand.h"
#include "TreeGenerator.h"

#include <cstdio>
#include <exception>
#include <QCoreApplication>

namespace {

using namespace zs::bench;

// Printed with fputs, not as a format string, so a percent sign in it would need no doubling. The
// double backslash in the last line prints as one.
const char kUsage[] =
    "usage: zentrova-bench COMMAND [--data-home DIR] [OPTIONS]\n"
    "\n"
    "  gen-tree DIR --entries N [--seed S]\n"
    "      make a deterministic home-like tree of N entries in DIR (new or empty)\n"
    "  index --root DIR [--root DIR ...] [--skip-hidden] [--skip-symlinks]\n"
    "        [--no-skip-packages] [--exclude PATH ...]\n"
    "      save that configuration and rebuild the index\n"
    "  search [--sort relevance|name|path|size|date] [--desc] [--category C]\n"
    "         [--size P] [--date P] [--limit N] [--offset N] [--repeat N] -- QUERY\n"
    "      one search and its count; one JSON line per result, then the total\n"
    "  monitor --seconds S\n"
    "      start the index as the program does and apply changes for S seconds\n"
    "  restart --tree DIR --changes N [--seed S]\n"
    "      index DIR if the index is empty, make N changes while stopped, and time the\n"
    "      start until the index equals DIR again\n"
    "  idle\n"
    "      start the index as the program does, let it settle, search \"r\", and print\n"
    "      the memory of the idle program without the index file's pages\n"
    "  run [--entries N] [--tree DIR] [--json FILE]\n"
    "      the whole benchmark against plocate and find\n"
    "\n"
    "--data-home DIR puts HOME and the XDG folders below DIR; index, search, monitor,\n"
    "restart, idle and run need it, so that nothing touches your own home. Names that are not\n"
    "valid UTF-8 appear in JSON with each undecodable byte XX written as \\udcXX.\n";

// Gives status 2, which main keeps for bad command lines; failures while running end with 1. The
// message is only read during the call, so main may pass constData() of a temporary.
int usageError(const char* message)
{
    std::fprintf(stderr, "zentrova-bench: %s\n(zentrova-bench --help lists the commands)\n",
                 message);
    return 2;
}

// Takes "--data-home DIR" out of the arguments (not after "--", where the query is).
QByteArray takeDataHome(QList<QByteArray>& args)
{
    QByteArray dir;
    for (qsizetype i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] != "--data-home")
            continue;
        // As the last argument the flag has no value, and reading args[i + 1] would run past the
        // end.
        if (i + 1 >= args.size())
            throw UsageError("--data-home needs a folder");
        // A repeated flag overwrites the earlier folder, so the last one counts.
        dir = args[i + 1];
        args.remove(i, 2);
        // The removal moves the next argument into position i, so the index steps back before the
        // loop's ++i. With {"--data-home", "d", "--limit"} the list becomes {"--limit"}, i goes to
        // -1 and then to 0. Without this step a second --data-home right behind the first would be
        // passed over.
        --i;
    }
    return dir;
}

int genTree(const QList<QByteArray>& list)
{
    Arguments args(list);
    QByteArray dir;
    // Stands for "not given". The check after the loop refuses it, while a count of 0 passes that
    // check.
    qint64 entries = -1;
    std::uint64_t seed = 1;
    while (!args.atEnd()) {
        const QByteArray arg = args.next();
        if (arg == "--entries") {
            entries = args.integerValue(arg, 0);
        } else if (arg == "--seed") {
            // Parsed here as unsigned 64-bit instead of through integerValue, whose result is kept
            // in a qint64 above. Text that is not a whole number, or one too large, leaves ok
            // false.
            const QByteArray raw = args.value(arg);
            bool ok = false;
            seed = raw.toULongLong(&ok);
            if (!ok)
                throw UsageError(("--seed needs a whole number, not '" + raw + "'").toStdString());
        } else if (dir.isEmpty() && !arg.startsWith("--")) {
            dir = arg;
        } else {
            // Unknown options end up here, and so does a second folder, because dir takes just the
            // first bare word.
            unknownArgument("gen-tree", arg);
        }
    }
    if (dir.isEmpty() || entries < 0)
        throw UsageError("gen-tree DIR --entries N [--seed S]");
    QString error;
    // An empty optional means that nothing can be reported as generated; the reason is then in
    // error, and the exit status is 1.
    const std::optional<TreeStats> stats = generateTree(dir, entries, seed, error);
    if (!stats) {
        std::fprintf(stderr, "zentrova-bench gen-tree: %s\n", qPrintable(error));
        return 1;
    }
    JsonObject o;
    // Added as bytes, since a folder name on the command line need not be valid UTF-8.
    o.addBytes("root", dir)
        .addInt("entries", stats->entries)
        .addInt("folders", stats->folders)
        .addInt("files", stats->files)
        .addInt("links", stats->links)
        .addInt("app_bundles", stats->appBundles)
        .addInt("undecodable_names", stats->undecodableNames)
        .addInt("seed", static_cast<qint64>(seed))
        .addNumber("seconds", stats->seconds);
    std::printf("%s\n", o.toJson().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The raw bytes of argv are kept: no application object exists yet to ask, and decoding to
    // QString would lose names that are not valid UTF-8.
    QList<QByteArray> args;
    for (int i = 1; i < argc; ++i)
        args.append(QByteArray(argv[i]));
    if (args.isEmpty())
        return usageError("no command given");
    // The command has to come first. In "--data-home d idle" the flag itself would be taken as the
    // command and refused.
    const QByteArray command = args.takeFirst();
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Checked before anything is set up. A new command needs an entry here and a branch below;
    // with the entry alone it would fall through to runBenchmark.
    const QList<QByteArray> known{"gen-tree", "index", "search", "monitor",
                                  "restart",  "idle",  "run"};
    if (!known.contains(command))
        return usageError(("unknown command '" + command + "'").constData());
    try {
        // Taken out before the subcommand's parser sees the list, as genTree, for one, would pass
        // the flag to unknownArgument.
        const QByteArray dataHomeArg = takeDataHome(args);
        QByteArray dataHome;
        if (!dataHomeArg.isEmpty()) {
            QString error;
            // Before the application object exists, so that every standard path Qt
            // hands out lies below the data home.
            dataHome = setUpDataHome(dataHomeArg, error);
            if (dataHome.isEmpty()) {
                std::fprintf(stderr, "zentrova-bench: %s\n", qPrintable(error));
                return 1;
            }
        } else if (command != "gen-tree") {
            throw UsageError((command + " needs --data-home DIR").toStdString());
        }
        QCoreApplication app(argc, argv);
        if (command == "gen-tree")
            return genTree(args);
        if (command == "index")
            return runIndexCommand(parseIndexOptions(args));
        if (command == "search")
            return runSearchCommand(parseSearchOptions(args));
        if (command == "monitor")
            return runMonitorCommand(parseMonitorOptions(args));
        if (command == "restart")
            return runRestartCommand(parseRestartOptions(args));
        if (command == "idle") {
            // idle has no parser of its own, so leftover arguments are refused here.
            if (!args.isEmpty())
                throw UsageError("idle takes no options");
            return runIdleCommand();
        }
        // Only "run" is left at this point. It gets the folder that setUpDataHome returned, not
        // the text of the argument.
        return runBenchmark(parseRunOptions(args), dataHome, oursHooks());
    } catch (const UsageError& e) {
        // Parsers throw from wherever they find the mistake, and this one place turns that into
        // status 2 and the hint to --help.
        return usageError(e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zentrova-bench: %s\n", e.what());
        return 1;
    }
}
