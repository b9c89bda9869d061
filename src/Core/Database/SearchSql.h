#pragma once

#include "Core/Types/FileRecord.h"
#include "Core/Types/SearchModels.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

namespace zs::SearchSql {

// One value for a placeholder: text (bound as UTF-8) or a 64-bit integer.
using Binding = std::variant<QString, qint64>;

// An SQL text and one binding per "?" in it, in the order the "?" appear.
struct Statement {
    QString sql;
    QList<Binding> bindings;

    friend bool operator==(const Statement&, const Statement&) = default;
};

// The extensions compared by a category condition; empty for `all` and `folder`.
const QStringList& extensionsForCategory(FileTypeCategory category);

// The WHERE clause ("" or "WHERE " + conditions) of an fts or glob query. Date presets
// are taken relative to `now`.
Statement buildWhereClause(const SearchQuery& query, const QDateTime& now);

// The whole page statement: the one-line unfiltered form for `empty`, otherwise the
// five-line SELECT with WHERE clause, ordering, LIMIT and OFFSET.
Statement buildSearchSQL(const SearchQuery& query, qint64 limit, qint64 offset,
                         const QDateTime& now);

// "SELECT COUNT(*) FROM files f " + the WHERE clause. Not for `empty` queries.
Statement buildCountSQL(const SearchQuery& query, const QDateTime& now);

} // namespace zs::SearchSql
