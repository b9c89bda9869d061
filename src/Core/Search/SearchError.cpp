/*
 * Gives each kind of search failure a Chinese text for display and a fixed English identifier,
 * which what() holds and diagnosticText() converts.
 */
#include "Core/Search/SearchError.h"

namespace zs {

QString SearchError::description() const
{
    switch (m_kind) {
    case Kind::regexTimedOut:
        return QStringLiteral("正则表达式过于复杂，未能在限定时间内完成匹配，请简化后重试");
    case Kind::superseded:
        return QStringLiteral("已被新的搜索取代");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QString SearchError::diagnosticText() const
{
    return QString::fromLatin1(what());
}

const char* SearchError::what() const noexcept
{
    switch (m_kind) {
    case Kind::regexTimedOut:
        return "SearchError.regexTimedOut";
    case Kind::superseded:
        return "SearchError.superseded";
    }
    return "SearchError";
}

} // namespace zs
