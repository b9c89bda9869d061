#include "Views/Logging.h"

namespace zs {

Q_LOGGING_CATEGORY(lcViews, "zs.views")

} // namespace zs
