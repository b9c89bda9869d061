#include "OursHooks.h"

namespace zs::bench {

// The one place where our side of the benchmark is wired to the index.
OursHooks oursHooks()
{
    OursHooks hooks;
    hooks.rebuild = [](const BenchContext&) {
        RebuildFigures figures;
        figures.seconds = Figure::notMeasured();
        figures.walkSeconds = Figure::notMeasured();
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
