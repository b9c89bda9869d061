#pragma once

#include "Core/Types/SearchModels.h"

#include <functional>
#include <QFuture>
#include <QList>

class QObject;

namespace zs {

class SearchEngine;

// The rows of one page of a text or wildcard search.
inline constexpr qint64 kSearchPageSize = 200;

// One answer of the paging below.
struct SearchPage {
    QList<SearchResult> rows; // in the engine's order
    qint64 total = 0;         // the matches of the query
    bool hasMore = false;     // a further page can be asked for
};

// The first page of `query`; the one search policy of the program:
// - a regular expression brings every match at once; their number is the total and
//   there is never a further page;
// - an empty query has no rows and a total of 0, and asks the engine nothing;
// - any other query brings its first `limit` rows, then its count; more follows while
//   the rows stay below the count.
// The steps continue on `context`'s thread (call from there; the engine must outlive
// the answer). `stillWanted`, when given, is asked there between the rows and the
// count: a search nobody wants any more asks no count and ends cancelled. The engine's
// errors are the future's exception.
QFuture<SearchPage> searchFirstPage(SearchEngine& engine, const SearchQuery& query,
                                    QObject* context, std::function<bool()> stillWanted = {},
                                    qint64 limit = kSearchPageSize);

// The page at `offset` of `query` after its first page counted `total` and `loaded`
// rows are held: no rows for an empty query (and no engine call); more follows while
// the held rows with this page stay below the total, and never after an empty page
// (the index lost rows since the count, so the total cannot be reached).
QFuture<SearchPage> searchNextPage(SearchEngine& engine, const SearchQuery& query, qint64 offset,
                                   qint64 loaded, qint64 total, QObject* context,
                                   qint64 limit = kSearchPageSize);

} // namespace zs
