#pragma once

#include "Core/Database/NameTableCache.h"
#include "Core/Database/SearchOrdering.h"
#include "Core/Database/SearchSql.h"
#include "Core/Database/SearchWay.h"
#include "Core/Types/FileRecord.h"
#include "Core/Types/SearchModels.h"

#include <functional>
#include <optional>
#include <QDateTime>
#include <QList>

struct sqlite3;

namespace zs {

// Faster ways to the answers of the search statements (SearchSql), chosen from the
// plan the builder hands over with each statement and from the order SQLite's program
// for it yields rows in: the same rows in the same order and the same counts, or
// nothing (nullopt), and the statement answers itself. Lives with the search
// connection and runs on its thread: the connection is passed in with each call,
// together with a number that changes whenever it is a new connection.
class SearchAccelerator {
public:
    template <class T> struct Answer {
        T value;
        SearchWay way;
    };

    std::optional<Answer<QList<FileRecord>>> search(sqlite3* db, quint64 connection,
                                                    const SearchQuery& query, qint64 limit,
                                                    qint64 offset, const QDateTime& now);
    std::optional<Answer<qint64>> count(sqlite3* db, quint64 connection, const SearchQuery& query,
                                        const QDateTime& now);
    // The records of the first `maxMatches` names that pass the test, in id order, all
    // read from one snapshot. The test's exceptions are passed on.
    QList<FileRecord> matchingRecords(sqlite3* db, quint64 connection,
                                      const NameTestFactory& makeTest, qint64 maxMatches);
    // Called between the names of a scan and the rows of a full-text match; throws to
    // stop the search (a newer one superseded it). Null: never stops.
    void setStopCheck(std::function<void()> check) { m_stopCheck = std::move(check); }

    // For tests and the benchmark: the rows the name table holds and the bytes it takes.
    qint64 tableRows() const { return m_names.table().size(); }
    qint64 tableBytes() const { return m_names.table().heapBytes(); }

private:
    using Version = NameTableCache::Version;
    struct Matches {
        std::vector<qint64> ids; // the first ones asked for, in id order
        qint64 total = 0;
    };

    NameTest stopping(NameTest test) const;
    // The total and the first `keep` ids (in id order) of the plan's text condition,
    // and with `withExtensions` of its category condition too; none when the full-text
    // index and the names part.
    std::optional<Matches> textMatches(sqlite3* db, const SearchSql::Plan& plan,
                                       const Version& version, qint64 keep,
                                       bool withExtensions = false);
    std::optional<std::vector<qint64>> pageByName(sqlite3* db, const SearchSql::Plan& plan,
                                                  const SearchOrdering::RowOrder& order,
                                                  const Version& version, qint64 limit,
                                                  qint64 offset);
    // The rows of the matches that pass the filter, each with what `order` compares
    // (none: only what counts them).
    std::optional<std::vector<SearchOrdering::Row>>
    candidates(sqlite3* db, const SearchSql::Plan& plan, const Version& version,
               const SearchOrdering::RowOrder* order);
    void remember(const Version& version, const SearchSql::Plan& plan, qint64 total, SearchWay way);

    NameTableCache m_names;
    std::function<void()> m_stopCheck;
    // The total found by the last page, for the count that follows it.
    Version m_lastVersion;
    SearchSql::Plan m_lastPlan;
    qint64 m_lastTotal = 0;
    SearchWay m_lastWay = SearchWay::none;
};

} // namespace zs
