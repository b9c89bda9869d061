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
    std::vector<char> names;
    std::vector<std::size_t> starts;
    starts.reserve(count + 1);
    for (auto key = first; key != last; ++key) {
        qsizetype size = 0;
        const char* name = lookup(key->id, size);
        if (!name)
            return false;
        starts.push_back(names.size());
        names.insert(names.end(), name, name + size);
    }
    starts.push_back(names.size());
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
    // Moves the rows before position `at` in the full order of [first, last) (which
    // holds the first `last` rows) in front of it: the keys sort all but the rows that
    // share their key with the row there, and those are put in the full order.
    const auto split = [&](std::size_t at, std::size_t last) {
        const auto first = keys.begin();
        std::nth_element(first, first + at, first + last, less);
        const NameKey edge = first[at];
        const auto sameFrom =
            std::partition(first, first + at, [&](const NameKey& key) { return less(key, edge); });
        const auto sameTo = std::partition(first + at, first + last,
                                           [&](const NameKey& key) { return !less(edge, key); });
        return orderFully(sameFrom, sameTo, namesAscending, idsAscending, lookup);
    };
    if ((end < keys.size() && !split(end, keys.size())) || (begin > 0 && !split(begin, end)) ||
        !orderFully(keys.begin() + begin, keys.begin() + end, namesAscending, idsAscending, lookup))
        return std::nullopt;
    std::vector<qint64> page;
    page.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        page.push_back(keys[i].id);
    return page;
}

} // namespace zs::SearchOrdering
