#include "Core/Database/SearchOrdering.h"

#include <limits>

namespace zs::SearchOrdering {

namespace {

unsigned char lowerByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

int compareIntegers(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareKey(const Row& a, const Row& b, Key key)
{
    const FileRecord& x = a.record;
    const FileRecord& y = b.record;
    switch (key) {
    case Key::id:
        return compareIntegers(x.id, y.id);
    case Key::loweredName:
        return compareText(x.name.constData(), x.name.size(), y.name.constData(), y.name.size(),
                           true);
    case Key::path:
        return compareText(x.path.constData(), x.path.size(), y.path.constData(), y.path.size(),
                           false);
    case Key::size:
        return compareIntegers(x.size, y.size);
    case Key::mtime:
        return compareIntegers(x.mtime, y.mtime);
    case Key::kind:
        return compareIntegers(a.kind, b.kind);
    case Key::inode:
        return compareIntegers(x.inode, y.inode);
    }
    return 0;
}

} // namespace

int compareText(const char* a, qsizetype aSize, const char* b, qsizetype bSize, bool lowered)
{
    const qsizetype common = std::min(aSize, bSize);
    for (qsizetype i = 0; i < common; ++i) {
        const unsigned char x = lowered ? lowerByte(a[i]) : static_cast<unsigned char>(a[i]);
        const unsigned char y = lowered ? lowerByte(b[i]) : static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return compareIntegers(aSize, bSize);
}

bool before(const Row& a, const Row& b, const RowOrder& order)
{
    for (const KeyOrder& step : order) {
        const int c = compareKey(a, b, step.key);
        if (c != 0)
            return step.ascending ? c < 0 : c > 0;
    }
    return false;
}

namespace {

constexpr std::uint32_t kKeyBytes = 12;

// The order of the keys alone: 0 when both names are longer than the bytes they keep
// and those are the same (the names decide), or the names are the same.
int compareKeys(const NameKey& a, const NameKey& b)
{
    if (a.head != b.head)
        return a.head < b.head ? -1 : 1;
    if (a.tail != b.tail)
        return a.tail < b.tail ? -1 : 1;
    if (a.size > kKeyBytes && b.size > kKeyBytes)
        return 0;
    // One name ends within the bytes kept, and the other holds the same bytes there:
    // the shorter one comes first, as in compareText.
    return compareIntegers(a.size, b.size);
}

// Puts [first, last) in the full order, their names looked up in id order.
bool orderFully(std::vector<NameKey>::iterator first, std::vector<NameKey>::iterator last,
                bool namesAscending, bool idsAscending, const NameLookup& lookup)
{
    if (last - first < 2)
        return true;
    std::sort(first, last, [](const NameKey& a, const NameKey& b) { return a.id < b.id; });
    const auto count = static_cast<std::size_t>(last - first);
    std::vector<qint64> ids;
    std::vector<std::size_t> starts;
    ids.reserve(count);
    starts.reserve(count + 1);
    std::size_t bytes = 0;
    for (auto key = first; key != last; ++key) {
        ids.push_back(key->id);
        starts.push_back(bytes);
        bytes += key->size;
    }
    starts.push_back(bytes);
    std::vector<char> names(bytes);
    if (!lookup(ids, starts, names.data()))
        return false;
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    const std::vector<NameKey> keys(first, last);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = compareText(
            names.data() + starts[a], static_cast<qsizetype>(starts[a + 1] - starts[a]),
            names.data() + starts[b], static_cast<qsizetype>(starts[b + 1] - starts[b]), true);
        if (c != 0)
            return namesAscending ? c < 0 : c > 0;
        return idsAscending ? keys[a].id < keys[b].id : keys[a].id > keys[b].id;
    });
    for (std::size_t i = 0; i < count; ++i)
        first[static_cast<std::ptrdiff_t>(i)] = keys[order[i]];
    return true;
}

} // namespace

NameKey nameKey(qint64 id, const char* name, qsizetype size)
{
    std::uint64_t head = 0;
    for (qsizetype i = 0; i < 8; ++i)
        head = head << 8 | (i < size ? lowerByte(name[i]) : 0u);
    std::uint32_t tail = 0;
    for (qsizetype i = 8; i < qsizetype{kKeyBytes}; ++i)
        tail = tail << 8 | (i < size ? lowerByte(name[i]) : 0u);
    const auto length = static_cast<std::uint32_t>(
        std::min<qsizetype>(size, std::numeric_limits<std::uint32_t>::max()));
    return {head, tail, length, id};
}

std::optional<std::vector<qint64>> pageByName(std::vector<NameKey>& keys, qint64 limit,
                                              qint64 offset, bool namesAscending, bool idsAscending,
                                              const NameLookup& lookup)
{
    const auto total = static_cast<qint64>(keys.size());
    const auto begin = static_cast<std::size_t>(std::clamp<qint64>(offset, 0, total));
    const auto end = static_cast<std::size_t>(
        std::clamp<qint64>(offset + std::max<qint64>(limit, 0), qint64(begin), total));
    if (begin >= end)
        return std::vector<qint64>();
    // Before in the order of the keys alone, which the full order only refines.
    const auto less = [namesAscending](const NameKey& a, const NameKey& b) {
        const int c = compareKeys(a, b);
        return namesAscending ? c < 0 : c > 0;
    };
    // The keys put every row in its place but those that share their key with the
    // row at the page's end or at its start. Those, and the page between them, make
    // one stretch [from, to): every row before it comes before each of its rows, every
    // row after it after them. That stretch alone is put in the full order, with one
    // look-up of its names.
    const auto first = keys.begin();
    std::size_t from = 0;
    std::size_t to = keys.size();
    std::size_t before = keys.size(); // [0, before): before the rows of the end's key
    if (end < keys.size()) {
        std::nth_element(first, first + end, keys.end(), less);
        const NameKey edge = first[end];
        before = static_cast<std::size_t>(
            std::partition(first, first + end,
                           [&](const NameKey& key) { return less(key, edge); }) -
            first);
        to = static_cast<std::size_t>(
            std::partition(first + end, keys.end(),
                           [&](const NameKey& key) { return !less(edge, key); }) -
            first);
    }
    if (begin >= before) {
        from = before; // the page starts among the rows of the end's key
    } else if (begin > 0) {
        std::nth_element(first, first + begin, first + before, less);
        const NameKey edge = first[begin];
        from = static_cast<std::size_t>(
            std::partition(first, first + begin,
                           [&](const NameKey& key) { return less(key, edge); }) -
            first);
    }
    if (!orderFully(first + from, first + to, namesAscending, idsAscending, lookup))
        return std::nullopt;
    std::vector<qint64> page;
    page.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        page.push_back(keys[i].id);
    return page;
}

} // namespace zs::SearchOrdering
