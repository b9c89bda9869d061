#include "Core/Support/ErrorDescription.h"

namespace zs {

QString localizedDescription(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QString localizedDescription(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return localizedDescription(e);
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

} // namespace zs
