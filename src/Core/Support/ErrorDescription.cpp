/*
 * Turns caught exceptions into text, for the user or for diagnostics, preferring what a
 * DescribedError says of itself over what().
 */
#include "Core/Support/ErrorDescription.h"

namespace zs {

QString localizedDescription(const std::exception& error)
{
    if (const auto* described = dynamic_cast<const DescribedError*>(&error))
        return described->description();
    return QString::fromUtf8(error.what());
}

QString localizedDescription(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        // Rethrowing gives access to the object behind an exception_ptr, which has no accessor for
        // it.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return localizedDescription(e);
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

QString diagnosticText(const std::exception_ptr& error)
{
    if (!error)
        return {};
    // DescribedError comes first, since a std::exception clause ahead of it would catch errors
    // that are both.
    try {
        std::rethrow_exception(error);
    } catch (const DescribedError& e) {
        return e.diagnosticText();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace zs
