#pragma once

#include <exception>
#include <QString>

namespace zs {

// The text shown to the user for an error: a DatabaseError's Chinese description, for
// any other error what() decoded as UTF-8. Any thread.
QString localizedDescription(const std::exception& error);

// The same for an error caught as std::exception_ptr; a fixed text for an exception of
// no std::exception type, and an empty text for a null pointer. Any thread.
QString localizedDescription(const std::exception_ptr& error);

// The text written to logs for an error: its kind and values (a DatabaseError's
// diagnostic text, what() for any other error). Any thread.
QString diagnosticText(const std::exception_ptr& error);

} // namespace zs
