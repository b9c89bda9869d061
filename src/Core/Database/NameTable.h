#pragma once

#include "Core/Database/HelperPool.h"
#include "Core/Database/NameTest.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <QByteArray>
#include <QtGlobal>
#include <vector>

namespace zs {

// What a scan found: how many names passed (all of them, or at least enough for the
// ids kept when the scan was allowed to stop early) and the first ids that passed, in
// id order.
struct NameScan {
    qint64 matches = 0;
    std::vector<qint64> firstIds;
};

// Every (id, name) of the index in id order, in chunks of consecutive rows: the ids,
// and the names one after the other, each with a NUL after it. A full chunk keeps both
// compressed (names of words, numbers and extensions shrink to under half, and ids
// that mostly follow each other to almost nothing), and a scan unpacks each chunk on
// the thread that tests it; about 9 bytes a row at a million rows. Growing the
// table never copies it whole. Filled and read by one thread at a time; a scan spreads
// over a pool of helpers.
class NameTable {
public:
    qint64 size() const { return m_size; }
    // The largest id held; 0 when empty.
    qint64 lastId() const { return m_lastId; }
    void clear();
    // `id` must be above lastId().
    void append(qint64 id, const char* name, qsizetype size);
    // The bytes the table holds, for the memory it costs.
    qint64 heapBytes() const;

    // The name of `id`, NUL-terminated, and its length; null when the table lacks it.
    // The bytes stay valid until the next call of find() or a change of the table:
    // keep a copy of those that must outlive it.
    const char* find(qint64 id, qsizetype& size) const;

    // Calls `visit(i, name, size)` for each ids[i] (ids ascending), in that order, with
    // the name NUL-terminated and valid during the call only: each chunk is unpacked
    // once, and one at a time, for the memory it takes. False when the table lacks one
    // of the ids (those before it have been visited).
    bool
    visit(const std::vector<qint64>& ids,
          const std::function<void(std::size_t i, const char* name, qsizetype size)>& visit) const;

    // Drops every row above `lastId`; chunks without such rows stay as they are.
    // lastId() is then the largest id left.
    void dropAbove(qint64 lastId);
    // Takes over the chunks of `part`, whose ids are all above lastId().
    void appendTable(NameTable&& part);

    // Tests every name, on the calling thread and as many of the pool's as pay, and
    // returns the first `keep` ids that passed. With `countAll` false the scan may stop once the
    // first `keep` are known, and `matches` is then only a lower bound. The first exception of a
    // test (or of the factory) stops every thread and is rethrown here.
    NameScan scan(HelperPool& pool, const NameTestFactory& makeTest, qint64 keep,
                  bool countAll) const;

private:
    struct Chunk {
        qint64 firstId = 0;
        qint64 lastId = 0;
        // While the chunk fills: each id as an offset from the first, and the names.
        std::vector<std::uint32_t> idOffsets;
        std::vector<char> names;
        // Once it is full, compressed together: the step from each id to the next as a
        // varint, then the names.
        QByteArray packed;
        std::uint32_t rows = 0;
        std::uint32_t stepBytes = 0;
        std::uint32_t namesSize = 0; // the bytes of the names, NULs included
    };
    // The ids and names of one chunk as they are, with where each name begins.
    struct Unpacked {
        const Chunk* chunk = nullptr;
        const char* names = nullptr;
        QByteArray bytes;
        std::vector<qint64> ids;
        std::vector<std::uint32_t> starts;
    };
    static void pack(Chunk& chunk);
    // The ids of `chunk` into `ids` and its names: its own bytes, or unpacked into
    // `holder`.
    static const char* unpack(const Chunk& chunk, QByteArray& holder, std::vector<qint64>& ids);
    struct ChunkScan {
        qint64 matches = 0;
        std::vector<qint64> ids;
    };
    void scanChunk(const Chunk& chunk, const NameTest& test, qint64 keep, bool countAll,
                   const std::atomic<bool>& stop, ChunkScan& into) const;

    std::vector<Chunk> m_chunks;
    qint64 m_size = 0;
    qint64 m_lastId = 0;
    mutable Unpacked m_found; // the chunk of the last find()
};

} // namespace zs
