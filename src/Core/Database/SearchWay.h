#pragma once

namespace zs {

// Which way the index store took to the answer of a search or a count. Every way gives
// the rows, their order and the totals of the search statements; the way only says
// what was read to get them.
enum class SearchWay {
    none,             // nothing asked yet
    statement,        // the search statement itself
    nameTable,        // the names held in memory, tested by SQLite's own LIKE or GLOB
    fullText,         // the full-text table alone, without the join
    fullTextAndNames, // the full-text matches, tested or ordered through the names held
    candidates,       // every match found first, then filtered and ordered as the statement
};

} // namespace zs
