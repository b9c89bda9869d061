#include "Core/Database/SearchOrdering.h"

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

NameKey nameKey(qint64 id, const char* name, qsizetype size)
{
    std::uint64_t prefix = 0;
    for (qsizetype i = 0; i < 8; ++i)
        prefix = prefix << 8 | (i < size ? lowerByte(name[i]) : 0u);
    return {prefix, name, size, id};
}

int compareLowered(const NameKey& a, const NameKey& b)
{
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix ? -1 : 1;
    if (a.size <= 8 || b.size <= 8)
        return compareIntegers(a.size, b.size);
    return compareText(a.name + 8, a.size - 8, b.name + 8, b.size - 8, true);
}

} // namespace zs::SearchOrdering
