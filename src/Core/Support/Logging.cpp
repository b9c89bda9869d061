/*
 * Defines the index's two categories; the timing one starts at warning level.
 */
#include "Core/Support/Logging.h"

namespace zs {

Q_LOGGING_CATEGORY(lcIndex, "zs.index")
Q_LOGGING_CATEGORY(lcIndexTiming, "zs.index.timing", QtWarningMsg)

} // namespace zs
