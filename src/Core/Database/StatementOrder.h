#pragma once

#include "Core/Database/SearchOrdering.h"
#include "Core/Database/SearchSql.h"

#include <optional>

struct sqlite3;

namespace zs {

// The order in which SQLite yields the rows of a search statement, read from the
// program it compiled the statement to (EXPLAIN), not from its text:
// - the loop that drives it: the table or a list of rowids (ascending ids), or an index
//   of `files` walked forward or backward (its key columns, then the id, each in the
//   walk's direction);
// - a sort of the rows for the ORDER BY, when there is one: the statement's order
//   first, ties in the order the loop gave them (the sorter numbers the rows as they
//   come).
// None when the program has another shape; the statement then answers itself.
std::optional<SearchOrdering::RowOrder>
statementOrder(sqlite3* db, const SearchSql::SqlText& statement, const SearchSql::Plan& plan);

} // namespace zs
