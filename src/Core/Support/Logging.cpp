#include "Core/Support/Logging.h"

namespace zs {

Q_LOGGING_CATEGORY(lcIndex, "zs.index")

} // namespace zs
