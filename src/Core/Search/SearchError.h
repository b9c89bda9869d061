#pragma once

#include "Core/Support/ErrorDescription.h"

namespace zs {

// A search the engine could not answer, with the text the search view shows after
// "搜索失败：".
class SearchError : public DescribedError {
public:
    enum class Kind {
        // A regular expression that did not get through the names in time.
        regexTimedOut,
        // A newer search started; nobody shows this one's outcome.
        superseded,
    };

    explicit SearchError(Kind kind) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    QString description() const override;
    QString diagnosticText() const override;
    const char* what() const noexcept override;

private:
    Kind m_kind;
};

} // namespace zs
