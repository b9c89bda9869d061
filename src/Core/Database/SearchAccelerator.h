#pragma once

#include "Core/Database/NameTable.h"
#include "Core/Types/FileRecord.h"
#include "Core/Types/SearchModels.h"

#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QList>

struct sqlite3;

namespace zs {

// Faster ways to the answers of the search statements (SearchSql), for the forms
// where they give exactly the same rows in the same order and the same counts: an
// unfiltered search, in the table's own order or by name, whose text is a full-text
// match, a LIKE or a GLOB. Everything else is left to those statements (nullopt). Lives with the
// search connection and runs on its thread: the connection is passed in with each call,
// together with a number that changes whenever it is a new connection.
class SearchAccelerator {
public:
    SearchAccelerator();
    ~SearchAccelerator();
    SearchAccelerator(const SearchAccelerator&) = delete;
    SearchAccelerator& operator=(const SearchAccelerator&) = delete;

    std::optional<QList<FileRecord>> search(sqlite3* db, quint64 connection,
                                            const SearchQuery& query, qint64 limit, qint64 offset,
                                            const QDateTime& now);
    std::optional<qint64> count(sqlite3* db, quint64 connection, const SearchQuery& query,
                                const QDateTime& now);
    // The records of the first `maxMatches` names that pass the test, in id order, all
    // read from one snapshot. The test's exceptions are passed on.
    QList<FileRecord> matchingRecords(sqlite3* db, quint64 connection,
                                      const NameTestFactory& makeTest, qint64 maxMatches);

    // For tests and the benchmark: the rows the name table holds and the bytes it takes.
    qint64 tableRows() const { return m_table.size(); }
    qint64 tableBytes() const { return m_table.heapBytes(); }

private:
    // What identifies one state of the database as this connection sees it.
    struct Version {
        quint64 connection = 0;
        qint64 dataVersion = -1;
        qint64 ownChanges = -1;
        friend bool operator==(const Version&, const Version&) = default;
    };
    enum class Form { none, like, glob, fullText, fullTextAndLike };
    struct Plan {
        Form form = Form::none;
        QByteArray pattern;      // the bound value, as it is bound
        QList<QByteArray> likes; // fullTextAndLike: the LIKE patterns of the short terms
        bool byName = false;     // ordered by lower(name) rather than the table's order
        bool ascending = true;
        friend bool operator==(const Plan&, const Plan&) = default;
    };

    Plan plan(sqlite3* db, const SearchQuery& query, const QDateTime& now) const;
    // The connection adopted, the way of `query` chosen and what it needs read first.
    Plan start(sqlite3* db, quint64 connection, const SearchQuery& query, const QDateTime& now);
    void adopt(sqlite3* db, quint64 connection);
    Version versionOf(sqlite3* db, quint64 connection) const;
    qint64 filesCount(sqlite3* db, const Version& version);
    void refreshTable(sqlite3* db, const Version& version);
    void loadRows(sqlite3* db, qint64 afterId);
    void loadInParallel(sqlite3* db);
    void reloadInParallel(sqlite3* db);
    bool fullTextAgrees(sqlite3* db, const Version& version);
    NameScan scanFor(const Plan& plan, qint64 keep) const;
    // The full-text candidates in id order whose names pass the LIKE patterns; none
    // when a candidate is missing from the name table.
    std::optional<NameScan> scanCandidates(sqlite3* db, const Plan& plan, qint64 keep) const;
    // The total and the first `keep` ids of a plan that reads the name table (a count
    // asks for none); none: take the SQL.
    std::optional<NameScan> scanned(sqlite3* db, const Plan& plan, const Version& version,
                                    qint64 keep);
    // The ids of one page ordered by name: every match found, then ordered as the
    // statement orders them; none: take the SQL.
    std::optional<std::vector<qint64>>
    pageByName(sqlite3* db, const Plan& plan, const Version& version, qint64 limit, qint64 offset);
    void rememberTotal(const Version& version, const Plan& plan, qint64 matches);

    quint64 m_connection = 0; // 0: none adopted yet
    NameTable m_table;
    bool m_loaded = false; // the table holds the rows of some earlier snapshot
    Version m_tableVersion;
    Version m_countVersion;
    qint64 m_filesCount = 0;
    Version m_fullTextVersion;
    bool m_fullTextAgrees = false;
    // The total found by the last scan of a page, for the count that follows it.
    Version m_lastScanVersion;
    Plan m_lastScanPlan;
    qint64 m_lastScanMatches = 0;
};

} // namespace zs
