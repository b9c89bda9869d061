#include "IndexCommands.h"

#include "Arguments.h"

#include <cstdio>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zs::bench {

namespace {

QString absolutePath(const QByteArray& raw)
{
    return QDir::cleanPath(QFileInfo(QFile::decodeName(raw)).absoluteFilePath());
}

template <typename T>
T enumValue(const QByteArray& option, const QByteArray& raw,
            std::optional<T> (*fromRaw)(const QString&))
{
    if (const std::optional<T> value = fromRaw(QString::fromUtf8(raw)))
        return *value;
    throw UsageError((option + ": unknown value '" + raw + "'").toStdString());
}

// The pieces these commands drive are not part of this build yet.
int notYetAvailable(const char* command)
{
    std::fprintf(stderr, "zentrova-bench %s: not yet available in this build\n", command);
    return 2;
}

} // namespace

IndexOptions parseIndexOptions(const QList<QByteArray>& list)
{
    IndexOptions options;
    // The command line is the whole configuration (no default exclusions: those hold
    // /tmp, where test and benchmark trees often live).
    Arguments args(list);
    while (!args.atEnd()) {
        const QByteArray arg = args.next();
        if (arg == "--root") {
            const QByteArray root = args.value(arg);
            if (!QFileInfo(QFile::decodeName(root)).isDir())
                throw UsageError(("--root " + root + ": not a folder").toStdString());
            options.config.includedPaths.append(absolutePath(root));
        } else if (arg == "--exclude") {
            options.config.excludedPaths.append(absolutePath(args.value(arg)));
        } else if (arg == "--skip-hidden") {
            options.config.skipHiddenFiles = true;
        } else if (arg == "--skip-symlinks") {
            options.config.skipSymlinks = true;
        } else if (arg == "--no-skip-packages") {
            options.config.skipPackageContents = false;
        } else {
            unknownArgument("index", arg);
        }
    }
    if (options.config.includedPaths.isEmpty())
        throw UsageError("index: at least one --root DIR is needed");
    return options;
}

SearchOptions parseSearchOptions(const QList<QByteArray>& list)
{
    SearchOptions options;
    Arguments args(list);
    bool haveQuery = false;
    while (!args.atEnd()) {
        const QByteArray arg = args.next();
        if (arg == "--sort") {
            options.query.sortBy = enumValue<SortField>(arg, args.value(arg), sortFieldFromRaw);
        } else if (arg == "--desc") {
            options.query.sortAscending = false;
        } else if (arg == "--category") {
            options.query.filter.category =
                enumValue<FileTypeCategory>(arg, args.value(arg), fileTypeCategoryFromRaw);
        } else if (arg == "--size") {
            options.query.filter.sizePreset =
                enumValue<SizePreset>(arg, args.value(arg), sizePresetFromRaw);
        } else if (arg == "--date") {
            options.query.filter.datePreset =
                enumValue<DatePreset>(arg, args.value(arg), datePresetFromRaw);
        } else if (arg == "--limit") {
            options.limit = args.integerValue(arg, 1);
        } else if (arg == "--offset") {
            options.offset = args.integerValue(arg, 0);
        } else if (arg == "--") {
            const QList<QByteArray> words = args.rest();
            QList<QByteArray> joined = words;
            options.query.text = QString::fromUtf8(joined.join(' '));
            haveQuery = !words.isEmpty();
        } else {
            unknownArgument("search", arg);
        }
    }
    if (!haveQuery)
        throw UsageError("search: the query goes after --, as in: search -- report");
    if (options.query.filter.datePreset == DatePreset::custom)
        throw UsageError("--date custom needs dates that this command does not take");
    options.query.mode = QueryParser::parse(options.query.text);
    return options;
}

MonitorOptions parseMonitorOptions(const QList<QByteArray>& list)
{
    MonitorOptions options;
    Arguments args(list);
    bool haveSeconds = false;
    while (!args.atEnd()) {
        const QByteArray arg = args.next();
        if (arg == "--seconds") {
            const QByteArray raw = args.value(arg);
            bool ok = false;
            options.seconds = raw.toDouble(&ok);
            if (!ok || !(options.seconds >= 0))
                throw UsageError(
                    ("--seconds needs a number of seconds, not '" + raw + "'").toStdString());
            haveSeconds = true;
        } else {
            unknownArgument("monitor", arg);
        }
    }
    if (!haveSeconds)
        throw UsageError("monitor: --seconds S is needed");
    return options;
}

int runIndexCommand(const IndexOptions&)
{
    return notYetAvailable("index");
}

int runSearchCommand(const SearchOptions&)
{
    return notYetAvailable("search");
}

int runMonitorCommand(const MonitorOptions&)
{
    return notYetAvailable("monitor");
}

} // namespace zs::bench
