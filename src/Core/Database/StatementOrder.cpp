/*
 * Works out the row order of a search statement by having SQLite explain it and reading the
 * instructions. programOf lists the program; statementOrder notes what each cursor is opened on,
 * then takes the first loop over an unsorted cursor as the one that drives the rows. indexKeys
 * translates that cursor when it walks an index, and a sort puts the plan's key in front. An
 * unrecognised shape ends with no value, never with a guessed order.
 */
#include "Core/Database/StatementOrder.h"

#include "Core/Database/DatabaseError.h"
#include "Core/Database/RecordRows.h"
#include "Core/Database/SearchReads.h"

#include <cstring>
#include <map>
#include <set>
#include <sqlite3.h>

namespace zs {

namespace {

using SearchOrdering::Key;
using SearchOrdering::KeyOrder;
using SearchOrdering::RowOrder;

// The one index of the schema on an expression: lower(name).
constexpr char kLoweredNameIndex[] = "idx_files_name_lower";

// What the operands mean depends on the opcode: for OpenRead, p1 is the cursor, p2 the root page
// and p3 the database number; for OpenEphemeral, p2 is the number of columns.
struct Instruction {
    QByteArray opcode;
    int p1 = 0;
    int p2 = 0;
    int p3 = 0;
};

// EXPLAIN returns the program as rows without running the search itself.
std::vector<Instruction> programOf(sqlite3* db, const SearchSql::SqlText& statement)
{
    const QByteArray sql = "EXPLAIN " + statement.sql.toUtf8();
    Statement explained(db, sql.constData());
    SearchReads::bindAll(explained.get(), statement.bindings);
    std::vector<Instruction> program;
    int rc;
    while ((rc = sqlite3_step(explained.get())) == SQLITE_ROW) {
        Instruction instruction;
        // The text is copied at once, because SQLite's pointer is only good until the next step.
        instruction.opcode = reinterpret_cast<const char*>(sqlite3_column_text(explained.get(), 1));
        instruction.p1 = sqlite3_column_int(explained.get(), 2);
        instruction.p2 = sqlite3_column_int(explained.get(), 3);
        instruction.p3 = sqlite3_column_int(explained.get(), 4);
        program.push_back(std::move(instruction));
    }
    // A listing cut short by an error must not pass for a complete program.
    if (rc != SQLITE_DONE)
        throw DatabaseError::stepFailed(rc);
    return program;
}

// The plain "name" column has no entry, so an index on it yields no order; only lower(name) is
// known, and indexKeys handles that case.
std::optional<Key> keyOfColumn(const QByteArray& column)
{
    static const std::map<QByteArray, Key> columns = {
        {"id", Key::id},       {"path", Key::path}, {"size", Key::size},
        {"mtime", Key::mtime}, {"kind", Key::kind}, {"inode", Key::inode},
    };
    const auto found = columns.find(column);
    return found == columns.end() ? std::nullopt : std::optional<Key>(found->second);
}

// The key columns of the index of `files` at `rootPage`, each in the direction the
// index keeps it; none for a page that is no such index, or a key it cannot name.
std::optional<RowOrder> indexKeys(sqlite3* db, int rootPage)
{
    Statement lookup(db,
                     "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'files' "
                     "AND rootpage = ?");
    bindInt64(lookup.get(), 1, rootPage);
    // No row means the page belongs to something other than an index of `files`.
    if (sqlite3_step(lookup.get()) != SQLITE_ROW)
        return std::nullopt;
    const QByteArray index = reinterpret_cast<const char*>(sqlite3_column_text(lookup.get(), 0));
    Statement info(db, "SELECT cid, name, desc, coll, key FROM pragma_index_xinfo(?)");
    bindBytes(info.get(), 1, index);
    RowOrder keys;
    int rc;
    while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
        if (sqlite3_column_int(info.get(), 4) == 0)
            continue; // the rowid at the end of every entry
        const int column = sqlite3_column_int(info.get(), 0);
        const auto* collation = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 3));
        // Only bytewise order is described by these keys; a collation such as NOCASE would place
        // rows differently.
        if (!collation || std::strcmp(collation, "BINARY") != 0)
            return std::nullopt;
        std::optional<Key> key;
        if (column == -2 && index == kLoweredNameIndex)
            key = Key::loweredName;
        else if (column >= 0)
            key = keyOfColumn(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)));
        if (!key)
            return std::nullopt;
        // The desc column is 0 for an ascending key, hence the comparison.
        keys.push_back({*key, sqlite3_column_int(info.get(), 2) == 0});
    }
    if (rc != SQLITE_DONE || keys.empty())
        return std::nullopt;
    return keys;
}

std::optional<Key> orderKey(SortField order)
{
    switch (order) {
    case SortField::relevance:
        return std::nullopt;
    case SortField::name:
        return Key::loweredName;
    case SortField::path:
        return Key::path;
    case SortField::size:
        return Key::size;
    case SortField::date:
        return Key::mtime;
    }
    return std::nullopt;
}

} // namespace

std::optional<RowOrder> statementOrder(sqlite3* db, const SearchSql::SqlText& statement,
                                       const SearchSql::Plan& plan)
{
    const std::vector<Instruction> program = programOf(db, statement);
    int filesRoot = 0;
    {
        Statement root(
            db, "SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = 'files'");
        if (sqlite3_step(root.get()) != SQLITE_ROW)
            return std::nullopt;
        filesRoot = sqlite3_column_int(root.get(), 0);
    }
    std::map<int, int> rootOfCursor; // cursors on pages of the main database
    std::set<int> rowidLists;        // one-column ephemeral tables: lists of values
    std::set<int> sorted;            // cursors the program sorts
    // All cursors are classified before the driving loop is sought, since a sort instruction comes
    // after the loop that fills its cursor.
    for (const Instruction& op : program) {
        // Database 0 is main. Cursors on other databases are not recorded, so a driving loop over
        // one ends with no order.
        if (op.opcode == "OpenRead" && op.p3 == 0)
            rootOfCursor[op.p1] = op.p2;
        else if (op.opcode == "OpenEphemeral" && op.p2 == 1)
            rowidLists.insert(op.p1);
        else if (op.opcode == "Sort" || op.opcode == "SorterSort")
            sorted.insert(op.p1);
    }

    // The driving loop: the first loop over a cursor that is not one the program sorts.
    std::optional<RowOrder> drive;
    for (const Instruction& op : program) {
        // Rewind starts at the first entry and SeekGE or SeekGT at a lower bound, and both walk
        // upward; the three opcodes below are their mirror image.
        const bool forward =
            op.opcode == "Rewind" || op.opcode == "SeekGE" || op.opcode == "SeekGT";
        const bool backward = op.opcode == "Last" || op.opcode == "SeekLE" || op.opcode == "SeekLT";
        if ((!forward && !backward) || sorted.contains(op.p1))
            continue;
        RowOrder keys;
        if (rowidLists.contains(op.p1)) {
            // The list of a full-text match's rowids, the one list these statements walk.
            if (plan.form != SearchSql::TextForm::fullText &&
                plan.form != SearchSql::TextForm::fullTextAndLike)
                return std::nullopt;
        } else if (const auto root = rootOfCursor.find(op.p1); root != rootOfCursor.end()) {
            // For the table itself the keys stay empty, and the id added below is the whole order.
            if (root->second != filesRoot) {
                std::optional<RowOrder> index = indexKeys(db, root->second);
                if (!index)
                    return std::nullopt;
                keys = std::move(*index);
            }
        } else {
            return std::nullopt;
        }
        // Index entries with equal keys are kept by ascending rowid. Walking backward flips every
        // step, id included: an index on size read from its end gives size descending, then id
        // descending.
        keys.push_back({Key::id, true});
        if (backward) {
            for (KeyOrder& step : keys)
                step.ascending = !step.ascending;
        }
        drive = std::move(keys);
        break;
    }
    if (!drive)
        return std::nullopt;

    const std::optional<Key> key = orderKey(plan.order);
    if (sorted.empty())
        return drive;
    // A sort is only understood when it is the single one and the plan names its key; under
    // relevance there is no key to put first.
    if (!key || sorted.size() != 1)
        return std::nullopt;
    // Sorting by date, descending, over a plain table loop gives mtime descending, then id
    // ascending. The loop's own directions are kept for ties.
    RowOrder order{{*key, plan.ascending}};
    order.insert(order.end(), drive->begin(), drive->end());
    return order;
}

} // namespace zs
