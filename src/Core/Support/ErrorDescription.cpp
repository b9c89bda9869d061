#include "Core/Support/ErrorDescription.h"

#include "Core/Database/DatabaseError.h"

namespace zs {

QString localizedDescription(const std::exception& error)
{
    // The index store's errors carry a description for users apart from their
    // diagnostic what().
    if (const auto* database = dynamic_cast<const DatabaseError*>(&error))
        return database->description();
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

QString diagnosticText(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& e) {
        return e.diagnosticText();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace zs
