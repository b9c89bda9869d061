#include "OursHooks.h"

#include "Core/Index/FileSystemScanner.h"
#include "ProcessStats.h"

#include <chrono>

namespace zs::bench {

namespace {

// The walk alone: every batch of the tree taken from the stream and dropped, as the
// rebuild takes them but without writing them. Nothing is skipped, so that it lists
// what find lists.
Figure walkAlone(const BenchContext& ctx)
{
    IndexConfiguration config;
    config.skipPackageContents = false;
    qint64 records = 0;
    bool ended = true;
    const Trial trial = [&](QString& failure) -> std::optional<double> {
        records = 0;
        const double seconds = timeCall([&] {
            ScanStream stream = FileSystemScanner{}.scan({ctx.tree}, config);
            while (const std::optional<RecordBatch> batch = stream.next())
                records += batch->size();
            ended = stream.waitForWalkEnd(std::chrono::minutes(1));
        });
        if (!ended) {
            failure = QStringLiteral("the walk did not end");
            return std::nullopt;
        }
        return seconds;
    };
    QString failure;
    const std::optional<Timing> timing = measure(ctx.warmups, ctx.runs, trial, failure);
    if (!timing)
        return {std::nullopt, QStringLiteral("failed: ") + failure};
    // Dangling links and unreadable entries are not recorded; find lists them.
    const QString note =
        records == ctx.entries
            ? QString()
            : QStringLiteral("%1 records of %2 entries").arg(records).arg(ctx.entries);
    return Figure::of(timing->median(), note);
}

} // namespace

// The one place where our side of the benchmark is wired to the index.
OursHooks oursHooks()
{
    OursHooks hooks;
    hooks.rebuild = [](const BenchContext& ctx) {
        RebuildFigures figures;
        figures.seconds = Figure::notMeasured();
        figures.walkSeconds = walkAlone(ctx);
        figures.peakResidentBytes = Figure::notMeasured();
        figures.databaseBytes = Figure::notMeasured();
        return figures;
    };
    hooks.query = [](const BenchContext&, const QueryCase&) {
        return QueryFigures{Figure::notMeasured(), std::nullopt};
    };
    hooks.change = [](const BenchContext&, const ChangeCase&) { return Figure::notMeasured(); };
    hooks.idleSearchPeakResidentBytes = [](const BenchContext&) { return Figure::notMeasured(); };
    return hooks;
}

} // namespace zs::bench
