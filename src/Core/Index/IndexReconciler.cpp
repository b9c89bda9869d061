/*
 * Matches walked records against indexed rows through a hash table: entries lie in order of
 * arrival, and a second vector of slots, probed linearly, points into them. The rows go in first;
 * compareWalked() then marks entries as met, updates them and adds new ones, and unmetIds() reads
 * the marks at the end. Nothing here locks, so calls from different threads must be serialised by
 * the caller.
 */
#include "Core/Index/IndexReconciler.h"

#include "Core/Types/BytePath.h"

#include <QHashFunctions>

namespace zs {

namespace {

// Two independent seeds make the two halves of the key independent hashes.
constexpr size_t kSeedA = 0x9e3779b97f4a7c15ULL;
constexpr size_t kSeedB = 0xc2b2ae3d27d4eb4fULL;

// One difference is enough to store a record again; the inode catches a file replaced by another
// of equal size and time.
bool sameAttributes(qint64 size, qint64 mtime, qint64 inode, FileKind kind, const FileRecord& r)
{
    return size == r.size && mtime == r.mtime && inode == r.inode && kind == r.kind;
}

} // namespace

// Paths are not kept, so two count as the same when both halves agree. Fixed seeds let keys made
// in another table match after takeIndexedFrom().
IndexReconciler::Key IndexReconciler::keyOf(QByteArrayView path)
{
    return Key{quint64(qHashBits(path.data(), size_t(path.size()), kSeedA)),
               quint64(qHashBits(path.data(), size_t(path.size()), kSeedB))};
}

void IndexReconciler::reserve(qsizetype rows)
{
    m_entries.reserve(size_t(rows));
    size_t slotCount = 16;
    // A power of two, so that a mask can pick the slot, and at least twice the rows: 1000 rows
    // give 2048 slots.
    while (slotCount < size_t(rows) * 2)
        slotCount *= 2;
    if (slotCount > m_slots.size()) {
        m_slots.assign(slotCount, 0);
        for (size_t i = 0; i < m_entries.size(); ++i) {
            size_t s = m_entries[i].key.a & (slotCount - 1);
            while (m_slots[s] != 0)
                s = (s + 1) & (slotCount - 1);
            m_slots[s] = quint32(i + 1);
        }
    }
}

void IndexReconciler::grow()
{
    reserve(qsizetype(m_slots.size())); // doubles: room for as many entries as slotCount now
}

qsizetype IndexReconciler::find(const Key& key) const
{
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    // Ends because insert() leaves at least half the slots empty.
    for (size_t s = key.a & mask;; s = (s + 1) & mask) {
        const quint32 slot = m_slots[s];
        if (slot == 0)
            return -1;
        if (m_entries[slot - 1].key == key)
            return qsizetype(slot - 1);
    }
}

// The caller must have found the key absent, as duplicates are not looked for. With 16 slots the
// ninth entry makes 18 > 16, so the table grows to 32 before the slot is chosen.
void IndexReconciler::insert(Entry entry)
{
    // At most half full, so that probes stay short.
    if ((m_entries.size() + 1) * 2 > m_slots.size())
        grow();
    const size_t mask = m_slots.size() - 1;
    size_t s = entry.key.a & mask;
    while (m_slots[s] != 0)
        s = (s + 1) & mask;
    m_entries.push_back(entry);
    m_slots[s] = quint32(m_entries.size());
}

void IndexReconciler::addIndexed(const FileRecord& row)
{
    addIndexed(IndexRowView{row.id, row.path, row.size, row.mtime, row.kind, row.inode});
}

void IndexReconciler::takeIndexedFrom(IndexReconciler&& other)
{
    m_entries = std::move(other.m_entries);
    m_slots = std::move(other.m_slots);
}

void IndexReconciler::addIndexed(const IndexRowView& row)
{
    Entry entry{keyOf(row.path), row.id, row.size, row.mtime, row.inode, row.kind, false};
    const qsizetype known = find(entry.key);
    if (known < 0) {
        insert(entry);
        return;
    }
    if (entry.id > m_entries[size_t(known)].id)
        m_entries[size_t(known)] = entry;
}

QList<FileRecord> IndexReconciler::compareWalked(const QList<FileRecord>& batch)
{
    QList<FileRecord> store;
    for (const FileRecord& record : batch) {
        const Key key = keyOf(record.path);
        const qsizetype at = find(key);
        const bool applied = isApplied(record.path);
        if (at < 0) {
            // Entered even when applied, so that a second meeting finds it; id 0 keeps it out of
            // unmetIds().
            insert(Entry{key, 0, record.size, record.mtime, record.inode, record.kind, true});
            if (applied)
                continue;
            store.append(record);
            ++m_counts.added;
            continue;
        }
        Entry& entry = m_entries[size_t(at)];
        const bool firstMeeting = !entry.met;
        entry.met = true;
        if (applied || sameAttributes(entry.size, entry.mtime, entry.inode, entry.kind, record))
            continue;
        // Remember what is being stored: a row of size 10 walked twice with size 12 is stored and
        // counted once.
        entry.size = record.size;
        entry.mtime = record.mtime;
        entry.inode = record.inode;
        entry.kind = record.kind;
        store.append(record);
        if (firstMeeting && entry.id != 0)
            ++m_counts.changed;
    }
    return store;
}

QList<qint64> IndexReconciler::unmetIds() const
{
    QList<qint64> ids;
    // Entries hold no path, so isApplied() is not asked here and ids of applied paths can be among
    // the result.
    for (const Entry& entry : m_entries)
        if (!entry.met && entry.id != 0)
            ids.append(entry.id);
    return ids;
}

bool IndexReconciler::isApplied(QByteArrayView path) const
{
    if (m_upserted.isEmpty() && m_removed.isEmpty())
        return false;
    const QByteArray whole = QByteArray::fromRawData(path.data(), path.size());
    if (m_upserted.contains(whole))
        return true;
    if (m_removed.isEmpty())
        return false;
    // The path itself or any folder above it.
    for (qsizetype end = path.size(); end > 0; end = path.lastIndexOf('/', end - 1)) {
        // For "/a/b/c" this tests "/a/b/c", "/a/b" and "/a"; cutting at slashes keeps a removed
        // "/a/b" from matching "/a/bc".
        if (m_removed.contains(QByteArray::fromRawData(path.data(), end)))
            return true;
        if (end == 0)
            break;
    }
    return false;
}

void IndexReconciler::noteApplied(const QByteArrayList& removed, const QByteArrayList& upserted)
{
    for (const QByteArray& path : removed) {
        // isApplied() looks up prefixes without their trailing slash, so the set must hold them
        // that way.
        m_removed.insert(withoutTrailingSlashes(path).toByteArray());
    }
    for (const QByteArray& path : upserted)
        m_upserted.insert(path);
}

} // namespace zs
