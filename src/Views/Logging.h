#pragma once

#include <QLoggingCategory>

// The views' diagnostic category (see Core/Support/Logging.h).
namespace zs {
Q_DECLARE_LOGGING_CATEGORY(lcViews) // zs.views
} // namespace zs
