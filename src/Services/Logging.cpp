#include "Services/Logging.h"

namespace zs {

Q_LOGGING_CATEGORY(lcServices, "zs.services")

} // namespace zs
