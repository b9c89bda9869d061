#pragma once

#include "Core/Types/FileRecord.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <QByteArray>
#include <QtGlobal>
#include <utility>
#include <vector>

namespace zs::SearchOrdering {

// A column a statement's rows can come ordered by. `loweredName` is SQLite's
// lower(name): ASCII letters folded, every other byte as it is.
enum class Key { id, loweredName, path, size, mtime, kind, inode };

struct KeyOrder {
    Key key = Key::id;
    bool ascending = true;
    friend bool operator==(const KeyOrder&, const KeyOrder&) = default;
};

// The order in which a statement yields its rows: these keys compared in turn. The
// last one is the id, so that no two rows compare equal.
using RowOrder = std::vector<KeyOrder>;

// One row as the statement reads it, with its kind as stored.
struct Row {
    FileRecord record;
    qint64 kind = 0;
};

// Text as SQLite's BINARY collation compares it: the bytes, then the length; with
// `lowered`, each side as lower() gives it.
int compareText(const char* a, qsizetype aSize, const char* b, qsizetype bSize, bool lowered);

// a before b in `order`.
bool before(const Row& a, const Row& b, const RowOrder& order);

// One name to be ordered by lower(name), without its bytes: its first twelve lowered
// bytes (zeros past the end; no name holds a zero byte) and its length settle most
// comparisons; the names that share all twelve are looked up for the rest.
struct NameKey {
    std::uint64_t head; // bytes 0 to 7, big-endian
    std::uint32_t tail; // bytes 8 to 11, big-endian
    std::uint32_t size; // the length, at most 2^32 - 1
    qint64 id;
};
NameKey nameKey(qint64 id, const char* name, qsizetype size);

// Copies the names of `ids` (ascending) into `names`, each at starts[i] with the
// length starts[i + 1] - starts[i] that its key holds; false when one is missing or of
// another length.
using NameLookup = std::function<bool(const std::vector<qint64>& ids,
                                      const std::vector<std::size_t>& starts, char* names)>;

// The ids of the rows [offset, offset + limit) of `keys` in the order of lower(name),
// ascending or not, then of the id, ascending or not; none when `lookup` lacks a name
// it was asked for. Reorders `keys`. Only the names of the page and of the rows that
// share their first twelve bytes with a row at its edges are looked up, at once.
std::optional<std::vector<qint64>> pageByName(std::vector<NameKey>& keys, qint64 limit,
                                              qint64 offset, bool namesAscending, bool idsAscending,
                                              const NameLookup& lookup);

// The range [offset, offset + limit) of `items`, clipped to their size, put in order
// by `less`; the items before and after it are only moved to their side of it.
template <class T, class Less>
std::pair<std::size_t, std::size_t> orderPage(std::vector<T>& items, qint64 limit, qint64 offset,
                                              Less less)
{
    const auto total = static_cast<qint64>(items.size());
    const auto begin = static_cast<std::size_t>(std::clamp<qint64>(offset, 0, total));
    const auto end = static_cast<std::size_t>(
        std::clamp<qint64>(offset + std::max<qint64>(limit, 0), qint64(begin), total));
    if (begin >= end)
        return {begin, begin};
    if (end < items.size())
        std::nth_element(items.begin(), items.begin() + end, items.end(), less);
    std::nth_element(items.begin(), items.begin() + begin, items.begin() + end, less);
    std::sort(items.begin() + begin, items.begin() + end, less);
    return {begin, end};
}

} // namespace zs::SearchOrdering
