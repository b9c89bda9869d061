#pragma once

#include <exception>
#include <QString>

namespace zs {

// An error that carries a text for users apart from its diagnostic what(): the index
// store's errors are of this kind. The functions below prefer these texts.
class DescribedError : public std::exception {
public:
    // The text users see.
    virtual QString description() const = 0;
    // The case and its values, for logs and fatal messages.
    virtual QString diagnosticText() const = 0;
};

// The text shown to the user for an error: a DescribedError's description, for
// any other error what() decoded as UTF-8. Any thread.
QString localizedDescription(const std::exception& error);

// The same for an error caught as std::exception_ptr; a fixed text for an exception of
// no std::exception type, and an empty text for a null pointer. Any thread.
QString localizedDescription(const std::exception_ptr& error);

// The text written to logs for an error: its kind and values (a DescribedError's
// diagnostic text, what() for any other error). Any thread.
QString diagnosticText(const std::exception_ptr& error);

} // namespace zs
