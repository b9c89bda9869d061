/*
 * Keeps file names under ascending ids in chunks of at most 16384 rows, all but the last of them
 * compressed. Rows enter an open tail chunk, which is packed once full or once another chunk has
 * to follow it; reads unpack a chunk into buffers and walk its ids and NUL-ended names side by
 * side. Single lookups keep the last chunk they unpacked in m_found, which points into the table,
 * so every change to the table resets it. Scans share the chunks out to helper threads and merge
 * the results in chunk order, which is id order.
 */
#include "Core/Database/NameTable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace zs {

namespace {

// Rows per chunk: the unit of growth and of work handed to a scanning thread.
constexpr std::size_t kChunkRows = 16384;
// Below this many rows a scan stays on the calling thread.
constexpr qint64 kParallelRows = kChunkRows + 1;
// zlib's fastest level: a chunk shrinks to under half, and a scan unpacks it at
// hundreds of megabytes a second on each thread.
constexpr int kPackLevel = 1;

} // namespace

void NameTable::clear()
{
    // The swap gives the memory back, which a plain clear() of the vector would keep.
    std::vector<Chunk>().swap(m_chunks);
    m_size = 0;
    m_lastId = 0;
    m_found = {};
}

// Turns an open chunk into one compressed block: the steps between ids first, then the names. Ids
// 1000, 1003 and 1303 have offsets 0, 3 and 303 and so steps 0, 3 and 300. A non-empty `packed` is
// from then on what marks the chunk as closed to append().
void NameTable::pack(Chunk& chunk)
{
    std::vector<char> block;
    block.reserve(chunk.idOffsets.size() + chunk.names.size());
    std::uint32_t previous = 0;
    for (std::uint32_t offset : chunk.idOffsets) {
        std::uint32_t step = offset - previous;
        previous = offset;
        // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC
        // 02, and a step below 128 takes a single byte.
        while (step >= 0x80) {
            block.push_back(static_cast<char>((step & 0x7f) | 0x80));
            step >>= 7;
        }
        block.push_back(static_cast<char>(step));
    }
    // Noted before the vectors are emptied; unpack() needs these to find where the steps end and
    // to check the length.
    chunk.rows = static_cast<std::uint32_t>(chunk.idOffsets.size());
    chunk.stepBytes = static_cast<std::uint32_t>(block.size());
    chunk.namesSize = static_cast<std::uint32_t>(chunk.names.size());
    block.insert(block.end(), chunk.names.begin(), chunk.names.end());
    chunk.packed = qCompress(reinterpret_cast<const uchar*>(block.data()),
                             static_cast<qsizetype>(block.size()), kPackLevel);
    // qCompress leaves room for the bytes as they were, over twice what they pack to.
    chunk.packed.squeeze();
    std::vector<std::uint32_t>().swap(chunk.idOffsets);
    std::vector<char>().swap(chunk.names);
}

// Fills `ids` and returns the first name. The pointer leads into the chunk itself when it is still
// open, otherwise into `holder`, so it lasts only until either changes.
const char* NameTable::unpack(const Chunk& chunk, QByteArray& holder, std::vector<qint64>& ids)
{
    ids.clear();
    if (chunk.packed.isEmpty()) {
        ids.reserve(chunk.idOffsets.size());
        for (std::uint32_t offset : chunk.idOffsets)
            ids.push_back(chunk.firstId + offset);
        return chunk.names.data();
    }
    holder = qUncompress(chunk.packed);
    if (holder.size() != static_cast<qsizetype>(chunk.stepBytes) + chunk.namesSize)
        throw std::bad_alloc(); // the one way unpacking what was packed here fails
    ids.reserve(chunk.rows);
    const auto* step = reinterpret_cast<const unsigned char*>(holder.constData());
    qint64 id = chunk.firstId;
    for (std::uint32_t row = 0; row < chunk.rows; ++row) {
        std::uint32_t value = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char byte = *step++;
            value |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
            if (byte < 0x80)
                break;
        }
        // The first step is 0, so the first row gets firstId itself.
        id += value;
        ids.push_back(id);
    }
    return holder.constData() + chunk.stepBytes;
}

// Ids must come in ascending order: the offsets are unsigned, and the lookups search by binary
// search.
void NameTable::append(qint64 id, const char* name, qsizetype size)
{
    // The cached lookup may point into the tail's names or at a chunk, and both can move when
    // their vectors grow.
    m_found = {};
    // A new chunk is begun for the first row, after a packed tail, or when the id is too far from
    // the tail's first one for a 32-bit offset.
    if (m_chunks.empty() || !m_chunks.back().packed.isEmpty() ||
        id - m_chunks.back().firstId > std::numeric_limits<std::uint32_t>::max()) {
        if (!m_chunks.empty() && m_chunks.back().packed.isEmpty())
            pack(m_chunks.back());
        m_chunks.emplace_back();
        Chunk& chunk = m_chunks.back();
        chunk.firstId = id;
        chunk.idOffsets.reserve(kChunkRows);
        chunk.names.reserve(kChunkRows * 24);
    }
    // The names follow each other with a NUL after each; no file name holds one, and
    // a stored name that did would end there for the matchers too.
    if (const void* nul = std::memchr(name, '\0', static_cast<std::size_t>(size)))
        size = static_cast<const char*>(nul) - name;
    Chunk& chunk = m_chunks.back();
    chunk.idOffsets.push_back(static_cast<std::uint32_t>(id - chunk.firstId));
    chunk.names.insert(chunk.names.end(), name, name + size);
    chunk.names.push_back('\0');
    chunk.lastId = id;
    // Packed at once, so a full chunk never stays open.
    if (chunk.idOffsets.size() == kChunkRows)
        pack(chunk);
    ++m_size;
    m_lastId = id;
}

// Returns the name of `id` and sets `size`, or returns null and leaves `size` alone. Although
// const it refills m_found, so threads must not call it at the same time, and a lookup in another
// chunk ends the life of the pointer returned before.
const char* NameTable::find(qint64 id, qsizetype& size) const
{
    // The first chunk that starts above `id`; only the one before it can hold the id. An id in the
    // gap after that chunk's last row is refused without unpacking anything.
    const auto chunk = std::upper_bound(m_chunks.begin(), m_chunks.end(), id,
                                        [](qint64 v, const Chunk& c) { return v < c.firstId; });
    if (chunk == m_chunks.begin() || id > (chunk - 1)->lastId)
        return nullptr;
    const Chunk& c = *(chunk - 1);
    // Lookups that stay in one chunk pay for the unpacking once.
    if (m_found.chunk != &c) {
        m_found.chunk = &c;
        m_found.names = unpack(c, m_found.bytes, m_found.ids);
        m_found.starts.clear();
        m_found.starts.reserve(m_found.ids.size() + 1);
        std::uint32_t begin = 0;
        for (std::size_t i = 0; i < m_found.ids.size(); ++i) {
            m_found.starts.push_back(begin);
            begin += static_cast<std::uint32_t>(std::strlen(m_found.names + begin)) + 1;
        }
        // One start past the last name, so that every row has a next one: "ab" and "cde" give 0, 3
        // and 7, and the second name's size is 7 - 3 - 1 = 3.
        m_found.starts.push_back(begin);
    }
    const auto at = std::lower_bound(m_found.ids.begin(), m_found.ids.end(), id);
    if (at == m_found.ids.end() || *at != id)
        return nullptr;
    const std::size_t i = static_cast<std::size_t>(at - m_found.ids.begin());
    size = static_cast<qsizetype>(m_found.starts[i + 1] - m_found.starts[i] - 1);
    return m_found.names + m_found.starts[i];
}

// Walks the wanted ids and the rows together in one pass, so `ids` must be strictly ascending.
// Returns false at the first id that has no row, after the names before it have been handed over;
// an empty list gives true. It unpacks into buffers of its own and leaves m_found alone.
bool NameTable::visit(
    const std::vector<qint64>& ids,
    const std::function<void(std::size_t i, const char* name, qsizetype size)>& visit) const
{
    QByteArray holder;
    std::vector<qint64> chunkIds;
    std::size_t want = 0;
    for (const Chunk& chunk : m_chunks) {
        if (want == ids.size())
            break;
        if (ids[want] < chunk.firstId)
            return false; // below this chunk and above the one before
        // Skipped without unpacking.
        if (ids[want] > chunk.lastId)
            continue;
        const char* name = unpack(chunk, holder, chunkIds);
        for (std::size_t row = 0; row < chunkIds.size() && want < ids.size(); ++row) {
            const std::size_t size = std::strlen(name);
            if (chunkIds[row] == ids[want]) {
                visit(want, name, static_cast<qsizetype>(size));
                ++want;
            } else if (chunkIds[row] > ids[want]) {
                // The rows ascend, so the wanted id cannot come later.
                return false;
            }
            name += size + 1;
        }
    }
    return want == ids.size();
}

// Removes the rows with ids above `lastId` by rebuilding the chunks that reach past it. With
// `lastId` 12, a chunk of ids 10, 12 and 15 keeps the offsets 0 and 2, and the table counts one
// row less.
void NameTable::dropAbove(qint64 lastId)
{
    const auto keep = [lastId](qint64 id) { return id <= lastId; };
    m_found = {};
    QByteArray holder;
    std::vector<qint64> ids;
    for (Chunk& chunk : m_chunks) {
        if (chunk.lastId <= lastId)
            continue;
        const char* name = unpack(chunk, holder, ids);
        Chunk kept;
        for (qint64 id : ids) {
            const std::size_t length = std::strlen(name) + 1;
            if (keep(id)) {
                if (kept.idOffsets.empty())
                    kept.firstId = id;
                kept.idOffsets.push_back(static_cast<std::uint32_t>(id - kept.firstId));
                kept.names.insert(kept.names.end(), name, name + length);
                kept.lastId = id;
            }
            name += length;
        }
        m_size -= static_cast<qint64>(ids.size() - kept.idOffsets.size());
        const bool wasPacked = !chunk.packed.isEmpty();
        // Replaced only after the loop, since `name` may have pointed into the old chunk.
        chunk = std::move(kept);
        // A packed chunk is packed again even when it is no longer full; the next append() then
        // begins a new one.
        if (wasPacked && !chunk.idOffsets.empty())
            pack(chunk);
    }
    // Chunks left without a row go, as find() and append() rely on each chunk's first and last id.
    std::erase_if(m_chunks, [](const Chunk& chunk) {
        return chunk.packed.isEmpty() && chunk.idOffsets.empty();
    });
    m_lastId = m_chunks.empty() ? 0 : m_chunks.back().lastId;
}

// Moves the chunks of `part` behind this table's own without unpacking them. The ids of `part`
// must lie above the ones here; it is empty afterwards.
void NameTable::appendTable(NameTable&& part)
{
    m_found = {};
    // Only the last chunk may be open, so the tail is closed before others follow it; the open
    // tail of `part`, if it has one, becomes the new tail.
    if (!m_chunks.empty() && m_chunks.back().packed.isEmpty() && part.m_size > 0)
        pack(m_chunks.back());
    for (Chunk& chunk : part.m_chunks)
        m_chunks.push_back(std::move(chunk));
    m_size += part.m_size;
    if (part.m_size > 0)
        m_lastId = part.m_lastId;
    part.clear();
}

qint64 NameTable::heapBytes() const
{
    // Capacities, not sizes, since reserved room takes memory too.
    qint64 bytes = m_found.bytes.capacity() +
                   static_cast<qint64>(m_found.ids.capacity() * sizeof(qint64) +
                                       m_found.starts.capacity() * sizeof(std::uint32_t));
    for (const Chunk& chunk : m_chunks) {
        bytes += static_cast<qint64>(chunk.idOffsets.capacity() * sizeof(std::uint32_t) +
                                     chunk.names.capacity()) +
                 chunk.packed.capacity();
    }
    return bytes;
}

// Tests the names of one chunk, keeping the first `keep` ids. Without `countAll` it ends at the
// first match beyond them: with `keep` 2 it stops at the third, so `matches` is 3 and tells that
// there are more. All buffers are local, so threads can scan different chunks at once.
void NameTable::scanChunk(const Chunk& chunk, const NameTest& test, qint64 keep, bool countAll,
                          const std::atomic<bool>& stop, ChunkScan& into) const
{
    QByteArray holder;
    std::vector<qint64> ids;
    const char* name = unpack(chunk, holder, ids);
    for (qint64 id : ids) {
        if (stop.load(std::memory_order_relaxed))
            return;
        const std::size_t size = std::strlen(name);
        const char* current = name;
        name += size + 1;
        if (!test(current, static_cast<qsizetype>(size)))
            continue;
        ++into.matches;
        if (static_cast<qint64>(into.ids.size()) < keep)
            into.ids.push_back(id);
        else if (!countAll)
            return;
    }
}

// Returns the first `keep` matching ids in id order, and the number of matches, which is the full
// total only with `countAll`.
NameScan NameTable::scan(HelperPool& pool, const NameTestFactory& makeTest, qint64 keep,
                         bool countAll) const
{
    const std::size_t chunks = m_chunks.size();
    std::vector<ChunkScan> results(chunks);
    std::vector<char> done(chunks, 0);
    std::atomic<std::size_t> nextChunk{0};
    std::atomic<bool> stop{false};
    std::mutex mutex; // guards done, the prefix below and `failure`
    std::size_t donePrefix = 0;
    qint64 prefixMatches = 0;
    std::exception_ptr failure;

    const auto work = [&] {
        try {
            // Each thread makes its own test, so a test's state is not shared.
            const NameTest test = makeTest();
            while (!stop.load(std::memory_order_relaxed)) {
                // Each index goes to one thread, which alone writes that chunk's result and needs
                // no lock for it.
                const std::size_t index = nextChunk.fetch_add(1);
                if (index >= chunks)
                    return;
                scanChunk(m_chunks[index], test, keep, countAll, stop, results[index]);
                if (countAll)
                    continue;
                // Once the chunks done from the start hold `keep` matches, the rest
                // cannot change the first ones.
                std::lock_guard lock(mutex);
                done[index] = 1;
                // Chunks finish in any order, so a late one is counted only when all before it are
                // done: with 0 and 2 done, chunk 2 waits for 1.
                while (donePrefix < chunks && done[donePrefix])
                    prefixMatches += results[donePrefix++].matches;
                if (prefixMatches >= keep)
                    stop = true;
            }
        } catch (...) {
            // The first failure is kept and ends the other threads' work; it is thrown again on
            // the calling thread.
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            stop = true;
        }
    };

    // The calling thread takes a share itself, hence one helper less than chunks. An empty table
    // gets 0 here, so the subtraction cannot wrap.
    const std::size_t helpers = m_size < kParallelRows ? 0 : chunks - 1;
    pool.run(static_cast<unsigned>(std::min<std::size_t>(helpers, pool.size())), work);
    if (failure)
        std::rethrow_exception(failure);

    NameScan scan;
    for (const ChunkScan& result : results) {
        scan.matches += result.matches;
        for (qint64 id : result.ids) {
            if (static_cast<qint64>(scan.firstIds.size()) >= keep)
                break;
            scan.firstIds.push_back(id);
        }
        // Chunks cut short by the early stop lie behind this point, so their partial results are
        // not used.
        if (!countAll && static_cast<qint64>(scan.firstIds.size()) >= keep)
            break;
    }
    return scan;
}

} // namespace zs
