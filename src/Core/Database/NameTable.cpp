/*
 * Keeps every id and name in memory in chunks of up to 16384 rows and answers lookups and
 * whole-table scans from them. Rows enter in rising id order, and lookup, merging and early
 * stopping all rest on that order. A scan hands chunks to threads through one shared counter, lets
 * each thread write only the result slot of its chunk, and joins the slots in chunk order so that
 * the first ids come out sorted.
 */
#include "Core/Database/NameTable.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace zs {

namespace {

// Rows per chunk: the unit of growth and of work handed to a scanning thread.
constexpr std::size_t kChunkRows = 16384;
// Below this many rows a scan stays on the calling thread.
constexpr qint64 kParallelRows = kChunkRows + 1;
// The calling thread counts towards this limit, so a scan starts at most 15 helpers.
constexpr unsigned kMaxThreads = 16;

} // namespace

void NameTable::clear()
{
    // Swapping with an empty vector gives back the outer array too, which clear() on the vector
    // would keep.
    std::vector<Chunk>().swap(m_chunks);
    m_size = 0;
    m_lastId = 0;
}

// The order of ids is not checked here, yet find() searches by halves and misses rows if an id is
// out of order.
void NameTable::append(qint64 id, const char* name, qsizetype size)
{
    if (m_chunks.empty() || m_chunks.back().ids.size() == kChunkRows) {
        m_chunks.emplace_back();
        Chunk& chunk = m_chunks.back();
        chunk.ids.reserve(kChunkRows);
        chunk.starts.reserve(kChunkRows);
        // Room for names that average 23 bytes plus their NUL; longer ones make only this chunk's
        // buffer grow.
        chunk.bytes.reserve(kChunkRows * 24);
    }
    Chunk& chunk = m_chunks.back();
    chunk.ids.push_back(id);
    // The offset is taken before the bytes go in, so it points at the name's first byte. It has 32
    // bits, so the bytes of one chunk must stay below 4 GiB.
    chunk.starts.push_back(static_cast<std::uint32_t>(chunk.bytes.size()));
    chunk.bytes.insert(chunk.bytes.end(), name, name + size);
    chunk.bytes.push_back('\0');
    ++m_size;
    m_lastId = id;
}

const char* NameTable::find(qint64 id, qsizetype& size) const
{
    // Finds the first chunk that begins above `id`; the one before it is the only one that can
    // hold it. With chunks beginning at 1 and 20000, id 15000 stops at the second and steps back
    // to the first. Reading front() needs every chunk to have a row.
    const auto chunk = std::upper_bound(m_chunks.begin(), m_chunks.end(), id,
                                        [](qint64 v, const Chunk& c) { return v < c.ids.front(); });
    if (chunk == m_chunks.begin())
        return nullptr;
    const Chunk& c = *(chunk - 1);
    const auto at = std::lower_bound(c.ids.begin(), c.ids.end(), id);
    if (at == c.ids.end() || *at != id)
        return nullptr;
    const std::size_t i = static_cast<std::size_t>(at - c.ids.begin());
    const std::uint32_t begin = c.starts[i];
    // The next name's start less one leaves out the NUL. For "ab" and "c" the starts are 0 and 3
    // in 5 bytes: the first name ends at 2, the last at 5 - 1 = 4.
    const std::uint32_t end =
        i + 1 < c.ids.size() ? c.starts[i + 1] - 1 : static_cast<std::uint32_t>(c.bytes.size() - 1);
    size = static_cast<qsizetype>(end - begin);
    return c.bytes.data() + begin;
}

// `keep` is asked a second time about the first row it refuses in a chunk, so it must give the
// same answer for the same id.
void NameTable::retain(const std::function<bool(qint64)>& keep)
{
    for (Chunk& chunk : m_chunks) {
        const std::size_t rows = chunk.ids.size();
        std::size_t i = 0;
        while (i < rows && keep(chunk.ids[i]))
            ++i;
        if (i == rows)
            continue;
        Chunk kept;
        kept.ids.reserve(kChunkRows);
        kept.starts.reserve(kChunkRows);
        kept.bytes.reserve(chunk.bytes.capacity());
        for (std::size_t j = 0; j < rows; ++j) {
            if (j >= i && !keep(chunk.ids[j]))
                continue;
            const std::uint32_t begin = chunk.starts[j];
            // Unlike in find(), the end takes in the NUL, so name and terminator are copied
            // together.
            const std::uint32_t end =
                j + 1 < rows ? chunk.starts[j + 1] : static_cast<std::uint32_t>(chunk.bytes.size());
            kept.ids.push_back(chunk.ids[j]);
            kept.starts.push_back(static_cast<std::uint32_t>(kept.bytes.size()));
            kept.bytes.insert(kept.bytes.end(), chunk.bytes.begin() + begin,
                              chunk.bytes.begin() + end);
        }
        m_size -= static_cast<qint64>(rows - kept.ids.size());
        chunk = std::move(kept);
    }
    // An empty chunk would break the front() that find() reads.
    std::erase_if(m_chunks, [](const Chunk& chunk) { return chunk.ids.empty(); });
    m_lastId = m_chunks.empty() ? 0 : m_chunks.back().ids.back();
}

// Chunks are moved, not refilled, so a short chunk may end up in the middle; find() and scan() do
// not need full ones.
void NameTable::appendTable(NameTable&& part)
{
    for (Chunk& chunk : part.m_chunks)
        m_chunks.push_back(std::move(chunk));
    m_size += part.m_size;
    if (part.m_size > 0)
        m_lastId = part.m_lastId;
    part.clear();
}

qint64 NameTable::heapBytes() const
{
    qint64 bytes = 0;
    for (const Chunk& chunk : m_chunks) {
        // Capacity counts rather than size, as reserved room costs memory before rows fill it.
        bytes += static_cast<qint64>(chunk.ids.capacity() * sizeof(qint64) +
                                     chunk.starts.capacity() * sizeof(std::uint32_t) +
                                     chunk.bytes.capacity());
    }
    return bytes;
}

void NameTable::scanChunk(const Chunk& chunk, const NameTest& test, qint64 keep, bool countAll,
                          const std::atomic<bool>& stop, ChunkScan& into) const
{
    const std::size_t rows = chunk.ids.size();
    for (std::size_t i = 0; i < rows; ++i) {
        if (stop.load(std::memory_order_relaxed))
            return;
        const std::uint32_t begin = chunk.starts[i];
        const std::uint32_t end = i + 1 < rows ? chunk.starts[i + 1] - 1
                                               : static_cast<std::uint32_t>(chunk.bytes.size() - 1);
        if (!test(chunk.bytes.data() + begin, static_cast<qsizetype>(end - begin)))
            continue;
        ++into.matches;
        // With `keep` 2 and no full count, the third match raises `matches` to 3 and ends the
        // chunk, which tells the caller that more exist than were kept.
        if (static_cast<qint64>(into.ids.size()) < keep)
            into.ids.push_back(chunk.ids[i]);
        else if (!countAll)
            return;
    }
}

NameScan NameTable::scan(const NameTestFactory& makeTest, qint64 keep, bool countAll) const
{
    const std::size_t chunks = m_chunks.size();
    // Sized before any thread starts, so slots never move and threads can fill different ones
    // without the lock.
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
            // Made before a chunk is claimed, so a factory that throws is reported even for an
            // empty table.
            const NameTest test = makeTest();
            while (!stop.load(std::memory_order_relaxed)) {
                const std::size_t index = nextChunk.fetch_add(1);
                if (index >= chunks)
                    return;
                scanChunk(m_chunks[index], test, keep, countAll, stop, results[index]);
                if (countAll)
                    continue;
                // Once the chunks done from the start hold `keep` matches, the rest
                // cannot change the first ones.
                std::lock_guard lock(mutex);
                // A chunk cut short by `stop` is marked too, but by then the prefix suffices or a
                // failure is waiting, so its partial count decides nothing.
                done[index] = 1;
                // With `keep` 5, chunk 1 finishing first with 9 matches leaves the prefix at 0;
                // once chunk 0 ends with 2, the sum is 11 and the scan stops.
                while (donePrefix < chunks && done[donePrefix])
                    prefixMatches += results[donePrefix++].matches;
                if (prefixMatches >= keep)
                    stop = true;
            }
        } catch (...) {
            // An exception that left a helper thread would end the process, so it is stored and
            // rethrown on the calling thread after the joins.
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            stop = true;
        }
    };

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // At least 1 even for an empty table, so `threads - 1` below cannot wrap around.
    const std::size_t threads =
        m_size < kParallelRows ? 1 : std::min<std::size_t>({cores, kMaxThreads, chunks});
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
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
        // Later chunks may be only partly scanned, so their counts are left out.
        if (!countAll && static_cast<qint64>(scan.firstIds.size()) >= keep)
            break;
    }
    return scan;
}

} // namespace zs
