/*
 * Turns a search query into SQL text with its list of bindings, and into a Plan that states the
 * same conditions in structured form. One pass, whereAndPlan, writes both: the text condition
 * first, then the filter's, with values appended in the order of their "?" so that the two stay
 * aligned. buildWhereClause and buildPlan each run that pass and keep one half of its result, and
 * the page and count statements wrap the clause. Everything is computed from the arguments, so the
 * statement and the plan of one search agree on date presets only when both get the same `now`.
 */
#include "Core/Database/SearchSql.h"

namespace zs::SearchSql {

namespace {

// Terms shorter than a trigram cannot be found through the full-text index.
constexpr qsizetype kTrigramLength = 3;

// Counts code points, not UTF-16 units: a surrogate pair counts once, and so does a lone
// surrogate. Two emoji outside the basic plane are four units but count 2, which keeps them below
// kTrigramLength.
qsizetype scalarCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

// Strips U+0020 only, unlike QString::trimmed(), so a tab at either end stays in the pattern. A
// text of nothing but spaces gives an empty string.
QString trimSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

// Inside quotes the full-text parser reads operators such as OR or * as plain text. A quote within
// the term is doubled so that it does not end the string: a"b becomes name:"a""b".
QString phrase(QString term)
{
    term.replace(u'"', QLatin1String("\"\""));
    return QLatin1String("name:\"") + term + u'"';
}

// Up to this many short terms are written as a flat list of conditions.
constexpr qsizetype kFlatShortTerms = 64;

// "f.name LIKE ?" `count` times, joined by AND in nested halves.
QString nestedLikes(qsizetype count)
{
    // The recursion ends here, so depth grows with the logarithm of the count: 100 splits into 50,
    // 25, then 12 and 13, then chains of 6 or 7.
    if (count <= 8) {
        QStringList likes;
        for (qsizetype i = 0; i < count; ++i)
            likes << QStringLiteral("f.name LIKE ?");
        return likes.join(QLatin1String(" AND "));
    }
    const qsizetype half = count / 2;
    return u'(' + nestedLikes(half) + QLatin1String(") AND (") + nestedLikes(count - half) + u')';
}

void addTextCondition(const SearchMode& mode, QStringList& conditions, QList<Binding>& bindings,
                      Plan& plan)
{
    if (mode.kind == SearchMode::Kind::glob) {
        conditions << QStringLiteral("lower(f.name) GLOB lower(?)");
        bindings << mode.text;
        plan.form = TextForm::glob;
        plan.pattern = mode.text.toUtf8();
        return;
    }
    // Runs of spaces yield no empty terms. For "ab report", "report" becomes a phrase and "ab" a
    // short term.
    const QStringList terms = mode.text.split(u' ', Qt::SkipEmptyParts);
    QStringList phrases;
    QStringList shortTerms;
    for (const QString& term : terms) {
        if (scalarCount(term) >= kTrigramLength)
            phrases << phrase(term);
        else
            shortTerms << term;
    }
    // Without a phrase the whole text is one pattern, inner spaces included: "a b" needs those
    // three characters side by side in the name. Beside a phrase, each short term is tested on its
    // own instead.
    if (phrases.isEmpty()) {
        conditions << QStringLiteral("f.name LIKE ?");
        bindings << u'%' + trimSpaces(mode.text) + u'%';
        plan.form = TextForm::like;
        // Read back from the binding just added, so the plan holds the same value the statement
        // binds.
        plan.pattern = std::get<QString>(bindings.last()).toUtf8();
        return;
    }
    conditions << QStringLiteral("f.id IN (SELECT rowid FROM files_fts WHERE files_fts MATCH ?)");
    // A space between phrases is an implicit AND in the full-text syntax, so a single "?" carries
    // all the long terms.
    bindings << phrases.join(u' ');
    plan.form = shortTerms.isEmpty() ? TextForm::fullText : TextForm::fullTextAndLike;
    plan.pattern = std::get<QString>(bindings.last()).toUtf8();
    for (const QString& term : shortTerms)
        plan.terms << (u'%' + term + u'%').toUtf8();
    if (shortTerms.size() <= kFlatShortTerms) {
        for (const QString& term : shortTerms) {
            conditions << QStringLiteral("f.name LIKE ?");
            bindings << u'%' + term + u'%';
        }
        return;
    }
    // A flat chain of ANDs is as deep as it is long, and SQLite refuses expressions
    // deeper than 1000: many terms are nested in halves instead.
    for (const QString& term : shortTerms)
        bindings << u'%' + term + u'%';
    // This one condition stands for as many bindings as there are short terms. The placeholders
    // are identical and the terms were bound in order, so the nesting does not affect which values
    // are tested.
    conditions << nestedLikes(shortTerms.size());
}

qint64 epochSeconds(const QDateTime& date)
{
    return date.toMSecsSinceEpoch() / 1000; // integer division truncates toward zero
}

// Relevance gives no text, so that statement has no ORDER BY and its rows come in whatever order
// SQLite reads them. The other fields sort by one key and leave ties open.
QString orderingText(const SearchQuery& query)
{
    const QString direction = query.sortAscending ? QStringLiteral("ASC") : QStringLiteral("DESC");
    switch (query.sortBy) {
    case SortField::relevance:
        return {};
    case SortField::name:
        return QStringLiteral("ORDER BY lower(f.name) ") + direction;
    case SortField::path:
        return QStringLiteral("ORDER BY f.path ") + direction;
    case SortField::size:
        return QStringLiteral("ORDER BY f.size ") + direction;
    case SortField::date:
        return QStringLiteral("ORDER BY f.mtime ") + direction;
    }
    return {};
}

} // namespace

const QStringList& extensionsForCategory(FileTypeCategory category)
{
    return FileTypes::extensions(category);
}

// The WHERE clause of `query` and, beside it, its plan: one pass writes both.
static SqlText whereAndPlan(const SearchQuery& query, const QDateTime& now, Plan& plan)
{
    QStringList conditions;
    QList<Binding> bindings;
    addTextCondition(query.mode, conditions, bindings, plan);
    plan.order = query.sortBy;
    plan.ascending = query.sortAscending;
    // Everything appended after these two marks belongs to the filter. Both counts are needed
    // because they can differ: one phrase with 100 short terms makes 2 conditions but 101
    // bindings.
    const qsizetype textConditions = conditions.size();
    const qsizetype textBindings = bindings.size();

    const SearchFilter& filter = query.filter;
    if (filter.category == FileTypeCategory::folder) {
        conditions << QStringLiteral("f.kind = 1");
    } else if (filter.category != FileTypeCategory::all) {
        const QStringList& extensions = extensionsForCategory(filter.category);
        QStringList marks;
        // The marks and bindings grow together, so three extensions give IN (?, ?, ?) with three
        // values. The plan gets the same extensions in the same order.
        for (const QString& extension : extensions) {
            marks << QStringLiteral("?");
            bindings << extension;
            plan.extensions << extension.toUtf8();
        }
        conditions << QStringLiteral("lower(substr(f.name, instr(f.name, '.') + 1)) IN (") +
                          marks.join(QLatin1String(", ")) + u')';
    }

    // A custom bound replaces the preset on its own side only: with a custom minimum and no custom
    // maximum, the preset still supplies the upper limit.
    const std::optional<qint64> minSize =
        filter.customMinSize ? filter.customMinSize : minBytes(filter.sizePreset);
    if (minSize) {
        conditions << QStringLiteral("f.size >= ?");
        bindings << *minSize;
    }
    const std::optional<qint64> maxSize =
        filter.customMaxSize ? filter.customMaxSize : maxBytes(filter.sizePreset);
    if (maxSize) {
        conditions << QStringLiteral("f.size <= ?");
        bindings << *maxSize;
    }
    const std::optional<QDateTime> fromDate =
        filter.customFromDate ? filter.customFromDate : zs::fromDate(filter.datePreset, now);
    if (fromDate) {
        conditions << QStringLiteral("f.mtime >= ?");
        bindings << epochSeconds(*fromDate);
    }
    // Presets only set a start date; an upper date bound comes from the custom value alone.
    if (filter.customToDate) {
        conditions << QStringLiteral("f.mtime <= ?");
        bindings << epochSeconds(*filter.customToDate);
    }

    // The filter part is copied without the text condition, so it can be applied by itself to rows
    // found another way. Its bindings start at its own first "?".
    if (conditions.size() > textConditions) {
        plan.filter.sql = conditions.mid(textConditions).join(QLatin1String(" AND "));
        plan.filter.bindings = bindings.mid(textBindings);
    }
    if (conditions.isEmpty())
        return {};
    return {QStringLiteral("WHERE ") + conditions.join(QLatin1String(" AND ")), bindings};
}

Plan buildPlan(const SearchQuery& query, const QDateTime& now)
{
    Plan plan;
    if (query.mode.kind == SearchMode::Kind::empty)
        return plan; // the one-line statement: every row in the table's order
    whereAndPlan(query, now, plan);
    return plan;
}

SqlText buildWhereClause(const SearchQuery& query, const QDateTime& now)
{
    Plan plan;
    return whereAndPlan(query, now, plan);
}

SqlText buildSearchSQL(const SearchQuery& query, qint64 limit, qint64 offset, const QDateTime& now)
{
    // The limit and offset are written as digits, not bound, so the bindings stay exactly those of
    // the WHERE clause.
    const QString window = QStringLiteral("LIMIT ") + QString::number(limit) +
                           QStringLiteral(" OFFSET ") + QString::number(offset);
    if (query.mode.kind == SearchMode::Kind::empty) {
        return {QStringLiteral("SELECT f.id, f.name, f.path, f.size, f.mtime, f.kind, f.inode "
                               "FROM files f ") +
                    window,
                {}};
    }
    // Only the text is wrapped. The added parts contain no "?", so the bindings remain valid as
    // they are.
    SqlText where = buildWhereClause(query, now);
    where.sql = QStringLiteral("SELECT f.id, f.name, f.path, f.size, f.mtime, f.kind, f.inode\n"
                               "FROM files f\n") +
                where.sql + u'\n' + orderingText(query) + u'\n' + window;
    return where;
}

SqlText buildCountSQL(const SearchQuery& query, const QDateTime& now)
{
    SqlText where = buildWhereClause(query, now);
    where.sql = QStringLiteral("SELECT COUNT(*) FROM files f ") + where.sql;
    return where;
}

} // namespace zs::SearchSql
