#pragma once

#include "Core/Types/FileRecord.h"
#include "Core/Types/SearchModels.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

namespace zs::SearchSql {

// One value for a placeholder: text (bound as UTF-8) or a 64-bit integer.
using Binding = std::variant<QString, qint64>;

// An SQL text and one binding per "?" in it, in the order the "?" appear: what a
// statement is prepared from (see Statement for the prepared one).
struct SqlText {
    QString sql;
    QList<Binding> bindings;

    friend bool operator==(const SqlText&, const SqlText&) = default;
};

// How the statement's WHERE clause finds its rows, as the builder wrote it, so that a
// faster way to the same answer is chosen from what the statement means rather than
// from how its text reads.
enum class TextForm {
    everything,     // no text condition: the one-line statement of an empty query
    like,           // f.name LIKE pattern
    glob,           // lower(f.name) GLOB lower(pattern)
    fullText,       // f.id IN the rowids of files_fts MATCH pattern
    fullTextAndLike // the full-text condition, then f.name LIKE each of `terms`
};

struct Plan {
    TextForm form = TextForm::everything;
    QByteArray pattern;      // the value bound to the text condition, as it is bound
    QList<QByteArray> terms; // fullTextAndLike: the LIKE pattern of each short term
    // The filter's conditions joined by AND, with their bindings; no text when none.
    SqlText filter;
    // The extensions of the filter's category condition, as they are bound; empty when
    // it has none. The condition reads only the name, so it can be tested on names.
    QList<QByteArray> extensions;
    SortField order = SortField::relevance;
    bool ascending = true;

    friend bool operator==(const Plan&, const Plan&) = default;
};

// The plan of the statements below for `query`, from the same pass that writes them.
Plan buildPlan(const SearchQuery& query, const QDateTime& now);

// The extensions compared by a category condition; empty for `all` and `folder`.
const QStringList& extensionsForCategory(FileTypeCategory category);

// The WHERE clause ("" or "WHERE " + conditions) of an fts or glob query. Date presets
// are taken relative to `now`.
SqlText buildWhereClause(const SearchQuery& query, const QDateTime& now);

// The whole page statement: the one-line unfiltered form for `empty`, otherwise the
// five-line SELECT with WHERE clause, ordering, LIMIT and OFFSET.
SqlText buildSearchSQL(const SearchQuery& query, qint64 limit, qint64 offset, const QDateTime& now);

// "SELECT COUNT(*) FROM files f " + the WHERE clause. Not for `empty` queries.
SqlText buildCountSQL(const SearchQuery& query, const QDateTime& now);

} // namespace zs::SearchSql
