#pragma once

#include <QLoggingCategory>

// The services' diagnostic category (see Core/Support/Logging.h).
namespace zs {
Q_DECLARE_LOGGING_CATEGORY(lcServices) // zs.services
} // namespace zs
