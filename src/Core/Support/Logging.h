#pragma once

#include <QLoggingCategory>

// The core's diagnostic categories, one per module ("zs.<module>"). Lines whose exact
// text and stream are fixed (the index's "[FSEvents] ..." lines on standard output, the
// fatal start-up lines) are printed as they are, not through these. A module that gains
// diagnostics adds its category here; QT_LOGGING_RULES turns them on and off.
namespace zs {
Q_DECLARE_LOGGING_CATEGORY(lcIndex) // zs.index
} // namespace zs
