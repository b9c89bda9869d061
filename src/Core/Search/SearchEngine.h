#pragma once

#include "Core/Types/FileRecord.h"
#include "Core/Types/SearchModels.h"

#include <chrono>
#include <memory>
#include <QFuture>
#include <QList>

namespace zs {

class DatabaseManager;

// The one entry point through which searches query the index: an actor over the
// search connection. Text and wildcard queries go to the index store's SQL; a regular
// expression is matched here against the names in the index. Every method returns at
// once; the future finishes on the search connection's thread, so continue on the
// caller's thread with QFuture::then(context, ...). Errors of the store arrive as the future's
// exception (DatabaseError). The methods are virtual so that tests can stand in a fake.
class SearchEngine {
public:
    // Regular-expression scans end with SearchError::regexTimedOut after this long.
    static constexpr std::chrono::milliseconds kDefaultRegexTimeLimit{10000};

    explicit SearchEngine(std::shared_ptr<DatabaseManager> database,
                          std::chrono::milliseconds regexTimeLimit = kDefaultRegexTimeLimit);
    virtual ~SearchEngine();
    SearchEngine(const SearchEngine&) = delete;
    SearchEngine& operator=(const SearchEngine&) = delete;

    // One page of results; for a regular expression every match at once (limit and
    // offset then play no part). A regular expression's scan stops at the next name
    // once a newer search is asked for (SearchError::superseded), and ends with
    // SearchError::regexTimedOut when it runs past the time limit: never a part of
    // the matches passed off as all of them.
    virtual QFuture<QList<SearchResult>> search(const SearchQuery& query, qint64 limit,
                                                qint64 offset);
    // The number of rows matching a text or wildcard query with its filter; 0 for empty.
    virtual QFuture<qint64> searchCount(const SearchQuery& query);

protected:
    SearchEngine() = default; // for test doubles

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

} // namespace zs
