#include "Core/Database/IndexBuildSegments.h"

#include "Core/Database/Connection.h"
#include "Core/Database/DatabaseError.h"
#include "Core/Database/SchemaManager.h"
#include "Core/Database/Statement.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <sqlite3.h>

namespace zs {

namespace {

// FTS5 keeps its structure record (levels and segments) in this row of its data table.
constexpr qint64 kStructureRowid = 10;
// FTS5 reads no more levels than this.
constexpr int kMaxLevels = 64;
// The lowest level that receives the built segments. A merge of new segments reaches
// level n only after about 4^n of them have been written.
constexpr int kFirstRaisedLevel = 12;
// Fewer segments per level than FTS5's automerge default (4) starts merging.
constexpr int kMaxPerLevel = 3;

struct Segment {
    quint64 id = 0;
    quint64 firstPage = 0;
    quint64 lastPage = 0;
    bool operator==(const Segment&) const = default;
};

struct Structure {
    QByteArray cookie;
    quint64 writeCounter = 0;
    QList<QList<Segment>> levels; // level 0 first; each level oldest segment first
    bool merging = false;         // a merge is under way on some level
};

// SQLite's variable-length integer, as FTS5 stores them.
std::optional<quint64> readVarint(const QByteArray& bytes, qsizetype& at)
{
    quint64 value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= bytes.size())
            return std::nullopt;
        const auto byte = static_cast<quint8>(bytes.at(at++));
        if (i == 8)
            return (value << 8) | byte;
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            return value;
    }
    return std::nullopt;
}

void appendVarint(QByteArray& out, quint64 value)
{
    if (value >> 56) {
        // Nine bytes: eight of seven bits, then a whole byte.
        char buffer[9];
        buffer[8] = static_cast<char>(value & 0xff);
        value >>= 8;
        for (int i = 7; i >= 0; --i) {
            buffer[i] = static_cast<char>((value & 0x7f) | 0x80);
            value >>= 7;
        }
        out.append(buffer, 9);
        return;
    }
    char buffer[9];
    int n = 0;
    do {
        buffer[n++] = static_cast<char>(value & 0x7f);
        value >>= 7;
    } while (value);
    for (int i = n - 1; i >= 0; --i)
        out.append(static_cast<char>(buffer[i] | (i ? 0x80 : 0)));
}

std::optional<Structure> decode(const QByteArray& bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    Structure s;
    s.cookie = bytes.left(4);
    qsizetype at = 4;
    const auto levels = readVarint(bytes, at);
    const auto segments = readVarint(bytes, at);
    const auto writes = readVarint(bytes, at);
    if (!levels || !segments || !writes || *levels > kMaxLevels)
        return std::nullopt;
    s.writeCounter = *writes;
    quint64 total = 0;
    for (quint64 level = 0; level < *levels; ++level) {
        const auto merging = readVarint(bytes, at);
        const auto count = readVarint(bytes, at);
        if (!merging || !count || *count > *segments)
            return std::nullopt;
        s.merging = s.merging || *merging != 0;
        QList<Segment> list;
        for (quint64 i = 0; i < *count; ++i) {
            const auto id = readVarint(bytes, at);
            const auto first = readVarint(bytes, at);
            const auto last = readVarint(bytes, at);
            if (!id || !first || !last || *last < *first)
                return std::nullopt;
            list.append({*id, *first, *last});
        }
        total += *count;
        s.levels.append(list);
    }
    if (at != bytes.size() || total != *segments)
        return std::nullopt;
    return s;
}

QByteArray encode(const Structure& s)
{
    QByteArray out = s.cookie;
    qsizetype segments = 0;
    for (const QList<Segment>& level : s.levels)
        segments += level.size();
    appendVarint(out, static_cast<quint64>(s.levels.size()));
    appendVarint(out, static_cast<quint64>(segments));
    appendVarint(out, s.writeCounter);
    for (const QList<Segment>& level : s.levels) {
        appendVarint(out, 0);
        appendVarint(out, static_cast<quint64>(level.size()));
        for (const Segment& segment : level) {
            appendVarint(out, segment.id);
            appendVarint(out, segment.firstPage);
            appendVarint(out, segment.lastPage);
        }
    }
    return out;
}

// The same segments, newest on the lowest raised level and older ones above it; none
// when they would not fit or a merge is under way.
std::optional<Structure> raised(const Structure& s)
{
    if (s.merging)
        return std::nullopt;
    QList<Segment> newestFirst;
    for (const QList<Segment>& level : s.levels)
        for (qsizetype i = level.size() - 1; i >= 0; --i)
            newestFirst.append(level.at(i));
    if (newestFirst.isEmpty())
        return std::nullopt;
    const qsizetype room = kMaxLevels - kFirstRaisedLevel;
    const qsizetype perLevel = (newestFirst.size() + room - 1) / room;
    if (perLevel > kMaxPerLevel)
        return std::nullopt;
    Structure out;
    out.cookie = s.cookie;
    out.writeCounter = s.writeCounter;
    out.levels.resize(kFirstRaisedLevel);
    for (qsizetype from = 0; from < newestFirst.size(); from += perLevel) {
        QList<Segment> level;
        for (qsizetype i = std::min(from + perLevel, newestFirst.size()) - 1; i >= from; --i)
            level.append(newestFirst.at(i));
        out.levels.append(level);
    }
    if (out.levels == s.levels)
        return std::nullopt;
    return out;
}

// A phrase of the newest row's name, which that row itself matches.
QByteArray probePhrase(sqlite3* db)
{
    Statement last(db, "SELECT name FROM files ORDER BY id DESC LIMIT 1");
    if (sqlite3_step(last.get()) != SQLITE_ROW)
        return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(last.get(), 0));
    QByteArray name(text, sqlite3_column_bytes(last.get(), 0));
    return "name:\"" + name.replace('"', "\"\"") + '"';
}

// How many rows the full-text index finds for the phrase; none on any failure.
std::optional<qint64> matches(sqlite3* db, const QByteArray& phrase)
{
    int code = SQLITE_OK;
    const Statement owned =
        Statement::tryPrepare(db, "SELECT count(*) FROM files_fts WHERE files_fts MATCH ?", &code);
    if (!owned)
        return std::nullopt;
    sqlite3_stmt* statement = owned.get();
    sqlite3_bind_blob64(statement, 1, phrase.constData(),
                        static_cast<sqlite3_uint64>(phrase.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(statement) != SQLITE_ROW)
        return std::nullopt;
    return sqlite3_column_int64(statement, 0);
}

} // namespace

bool raiseFullTextSegments(const QString& path)
{
    // Read on a connection of its own: FTS5 keeps the structure it read per connection.
    QByteArray phrase;
    std::optional<qint64> before;
    {
        Connection reader(path, ConnectionRole::segments(false));
        phrase = probePhrase(reader.get());
        before = matches(reader.get(), phrase);
    }
    if (!before)
        return false;

    Connection db(path, ConnectionRole::segments(true));
    SchemaManager::exec(db.get(), "BEGIN IMMEDIATE");
    QByteArray block;
    {
        Statement read(db.get(), "SELECT block FROM files_fts_data WHERE id = 10");
        if (sqlite3_step(read.get()) == SQLITE_ROW)
            block = QByteArray(static_cast<const char*>(sqlite3_column_blob(read.get(), 0)),
                               sqlite3_column_bytes(read.get(), 0));
    }
    const std::optional<Structure> current = decode(block);
    const std::optional<Structure> next = current ? raised(*current) : std::nullopt;
    bool kept = false;
    if (next) {
        const QByteArray bytes = encode(*next);
        Statement write(db.get(), "UPDATE files_fts_data SET block = ? WHERE id = ?");
        sqlite3_bind_blob64(write.get(), 1, bytes.constData(),
                            static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(write.get(), 2, kStructureRowid);
        // This connection has not read the structure through FTS5 yet: the search
        // below reads the new one.
        kept = sqlite3_step(write.get()) == SQLITE_DONE && sqlite3_changes(db.get()) == 1 &&
               decode(bytes) && matches(db.get(), phrase) == before;
    }
    SchemaManager::exec(db.get(), kept ? "COMMIT" : "ROLLBACK");
    return kept;
}

} // namespace zs
