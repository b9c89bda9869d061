#pragma once

#include "Core/Database/NameTable.h"

#include <QtGlobal>

struct sqlite3;

namespace zs {

// The name table of one search connection, kept as current as the snapshot a search
// reads: which state of the database it holds, read anew or brought up to date when
// that state moves on. Lives with the connection and runs on its thread; the
// connection is passed in with each call, with a number that changes whenever it is a
// new connection. Its helpers work only while one of its calls or a scan of its table
// runs.
class NameTableCache {
public:
    // What identifies one state of the database as this connection sees it.
    struct Version {
        quint64 connection = 0;
        qint64 dataVersion = -1;
        qint64 ownChanges = -1;
        friend bool operator==(const Version&, const Version&) = default;
    };

    // Forgets everything read on an earlier connection.
    void adopt(sqlite3* db, quint64 connection);
    // The first read of every name, split over several connections of their own, when
    // nothing has been read on this connection yet. Call outside the search's snapshot.
    void loadIfNeeded(sqlite3* db);
    // Inside the search's snapshot: the state it reads.
    Version versionOf(sqlite3* db) const;
    // The table brought to `version` (inside its snapshot).
    const NameTable& current(sqlite3* db, const Version& version);
    // The rows of `files` in `version`.
    qint64 filesCount(sqlite3* db, const Version& version);
    // Whether the full-text index holds as many rows as `files` in `version`: the one
    // way to part them (rows deleted with the triggers off) leaves them apart.
    bool fullTextAgrees(sqlite3* db, const Version& version);

    const NameTable& table() const { return m_table; }
    // The threads that help scans of the table and its first read.
    HelperPool& helpers() { return m_pool; }

private:
    void loadRows(sqlite3* db, qint64 afterId);
    void loadInParallel(sqlite3* db);
    void reloadInParallel(sqlite3* db);

    // At most one helper for each of the 16 threads beyond the first that a scan still
    // gains from.
    HelperPool m_pool{15};
    quint64 m_connection = 0; // 0: none adopted yet
    NameTable m_table;
    bool m_loaded = false; // the table holds the rows of some earlier snapshot
    Version m_tableVersion;
    Version m_countVersion;
    qint64 m_filesCount = 0;
    Version m_fullTextVersion;
    bool m_fullTextAgrees = false;
};

} // namespace zs
