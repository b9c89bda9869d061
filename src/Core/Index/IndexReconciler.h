#pragma once

#include "Core/Database/IndexRowScan.h"
#include "Core/Types/FileRecord.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <vector>

namespace zs {

// How far the index was from the walk.
struct ReconcileCounts {
    qint64 added = 0;   // walked paths the index did not hold
    qint64 removed = 0; // indexed paths the walk did not meet
    qint64 changed = 0; // paths in both whose size, time, kind or inode differ

    bool isEmpty() const { return added == 0 && removed == 0 && changed == 0; }
    friend bool operator==(const ReconcileCounts&, const ReconcileCounts&) = default;
};

// The difference between what the index holds and what a fresh walk records, worked
// out without touching the database: first every indexed row is given, then the walk's
// batches one by one, and each batch answers with the records to store; at the end the
// rows the walk never met are the ones to delete. A row that equals its walked record is
// left alone, so it keeps its id.
//
// Rows are keyed by a 128-bit hash of their path, so the index side costs a few dozen
// bytes per row whatever the path's length, and the walk side is streamed.
//
// Changes that the change stream applies while the walk runs know better than the walk
// (they were looked at later, and whatever changes after them comes as another event):
// paths noted through noteApplied() are neither stored nor deleted by the reconcile.
class IndexReconciler {
public:
    // The index side. Rows may come in any order; when a path comes twice (a row that
    // was replaced while the rows were read) the one with the higher id counts.
    void reserve(qsizetype rows);
    void addIndexed(const IndexRowView& row);
    void addIndexed(const FileRecord& row);
    // Takes over the rows given to `other` (read elsewhere, perhaps on another thread)
    // in place of any given here; what was noted applied and counted here stays.
    void takeIndexedFrom(IndexReconciler&& other);

    // The walk side: the records of `batch` that must be stored, new or changed, in
    // batch order. A path the walk meets twice (a root given twice) is compared with
    // what the first meeting left.
    QList<FileRecord> compareWalked(const QList<FileRecord>& batch);

    // After the last batch: the ids of the indexed rows that the walk did not meet, in
    // the order they were given.
    QList<qint64> unmetIds() const;

    // Whether the reconcile must leave `path` to the change stream.
    bool isApplied(QByteArrayView path) const;
    // What the change stream has applied: upserted paths exactly, removed paths with
    // everything below them.
    void noteApplied(const QByteArrayList& removed, const QByteArrayList& upserted);

    // Added and changed so far (from compareWalked); `removed` is the caller's to add,
    // as only it knows how many unmet rows were still there to delete.
    ReconcileCounts counts() const { return m_counts; }
    qsizetype indexedCount() const { return qsizetype(m_entries.size()); }

private:
    struct Key {
        quint64 a = 0;
        quint64 b = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Entry {
        Key key;
        qint64 id = 0; // 0 for a path only the walk met
        qint64 size = 0;
        qint64 mtime = 0;
        qint64 inode = 0;
        FileKind kind = FileKind::file;
        bool met = false;
    };

    static Key keyOf(QByteArrayView path);
    qsizetype find(const Key& key) const;
    void insert(Entry entry);
    void grow();

    std::vector<Entry> m_entries;
    std::vector<quint32> m_slots; // open addressing; 0 empty, else entry index + 1
    ReconcileCounts m_counts;
    QSet<QByteArray> m_upserted;
    QSet<QByteArray> m_removed;
};

} // namespace zs
