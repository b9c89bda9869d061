#pragma once

#include <QLoggingCategory>

// The core's diagnostic categories, one per module ("zs.<module>"). Lines whose exact
// text and stream are fixed (the index's "[FSEvents] ..." lines on standard output, the
// fatal start-up lines) are printed as they are, not through these. A module that gains
// diagnostics adds its category here; QT_LOGGING_RULES turns them on and off.
namespace zs {
Q_DECLARE_LOGGING_CATEGORY(lcIndex) // zs.index
// When each step of a reconcile ended, for measuring where a start's time goes. Off
// unless QT_LOGGING_RULES="zs.index.timing.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcIndexTiming) // zs.index.timing
} // namespace zs
