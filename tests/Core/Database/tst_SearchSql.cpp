/*
 * Checks the SQL text and bound values that SearchSql builds for a search; no database is opened,
 * so the expected strings are the whole contract. The _data functions fill tables of queries with
 * the text and bindings they must give, and the matching tests build from each row and compare.
 * statement() also builds a plan from the same query, so that the two ways of describing a search
 * cannot drift apart. Date presets depend on the current time, which is passed in as a fixed value
 * to keep the results repeatable.
 */
#include "Core/Database/SearchSql.h"
#include "support/DatabaseTestSupport.h"

#include <QtTest>

using namespace zs;
using test::makeQuery;

// QTest::addColumn and QFETCH pass values through Qt's metatype system, so both types have to be
// known to it.
Q_DECLARE_METATYPE(zs::SearchQuery)
Q_DECLARE_METATYPE(zs::FileTypeCategory)

namespace {

// The one clock reading for the tests, in local time. Presets such as today are worked out from
// it, not from the real time.
const QDateTime kNow(QDate(2024, 3, 31), QTime(15, 30, 0));

// Turns the typed bindings into variants so that QCOMPARE can match them against a test row. Text
// stays QString and numbers stay qint64; std::get would throw on a binding of another type.
QVariantList asVariants(const QList<SearchSql::Binding>& bindings)
{
    QVariantList list;
    for (const SearchSql::Binding& b : bindings) {
        if (const QString* text = std::get_if<QString>(&b))
            list << *text;
        else
            list << QVariant::fromValue(std::get<qint64>(b));
    }
    return list;
}

// Wraps an expected number as qint64, the type asVariants() gives to numbers, so that both sides
// of a comparison hold the same type.
QVariant n(qint64 v)
{
    return QVariant::fromValue(v);
}

// Lays out a paged statement with each clause on its own line. An empty order still leaves its
// line break, so a search by relevance has a blank line between WHERE and LIMIT.
QString select(const QString& where, const QString& order, const QString& window)
{
    return QStringLiteral("SELECT f.id, f.name, f.path, f.size, f.mtime, f.kind, f.inode\n"
                          "FROM files f\n") +
           where + u'\n' + order + u'\n' + window;
}

// Has one placeholder however many long terms there are: their phrases are joined into a single
// MATCH value.
const QString kFts =
    QStringLiteral("f.id IN (SELECT rowid FROM files_fts WHERE files_fts MATCH ?)");
// Ends inside an open parenthesis; the user of this text adds the placeholders and closes it. The
// compared part starts after the dot and is in lower case, so Photo.JPG is looked up as jpg.
const QString kCategory = QStringLiteral("lower(substr(f.name, instr(f.name, '.') + 1)) IN (");

// Gives the inside of an IN list: a count of 3 becomes "?, ?, ?", and 0 becomes an empty string.
QString marks(qsizetype count)
{
    QStringList list;
    for (qsizetype i = 0; i < count; ++i)
        list << QStringLiteral("?");
    return list.join(QLatin1String(", "));
}

// Keeps the order in which FileTypes lists the extensions, because bindings are compared position
// by position.
QVariantList extensionsOf(FileTypeCategory category)
{
    QVariantList list;
    for (const QString& e : FileTypes::extensions(category))
        list << e;
    return list;
}

// The bindings for f.mtime are whole seconds since 1970, not milliseconds.
qint64 epoch(const QDateTime& date)
{
    return date.toSecsSinceEpoch();
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// its namesake, which then runs once per row.
class tst_SearchSql : public QObject {
    Q_OBJECT

private slots:
    void statement_data();
    void statement();
    void categories_data();
    void categories();
    void countStatement();
};

// The column names and types must match the QFETCH lines in statement(). Rows go through select()
// except where the layout itself is being checked.
void tst_SearchSql::statement_data()
{
    QTest::addColumn<SearchQuery>("query");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("bindings");

    const QString page = QStringLiteral("LIMIT 200 OFFSET 0");
    // Written out in full, without select(), so that an error in the helper cannot hide a change
    // of layout. Terms of three or more characters, report and 2024, go to MATCH; q3 has two and
    // becomes a LIKE.
    QTest::newRow("long and short terms, by name")
        << makeQuery(QStringLiteral("report 2024 q3"), {}, SortField::name, true) << qint64{200}
        << qint64{0}
        << QStringLiteral("SELECT f.id, f.name, f.path, f.size, f.mtime, f.kind, f.inode\n"
                          "FROM files f\n"
                          "WHERE f.id IN (SELECT rowid FROM files_fts WHERE files_fts MATCH ?) "
                          "AND f.name LIKE ?\n"
                          "ORDER BY lower(f.name) ASC\n"
                          "LIMIT 200 OFFSET 0")
        << QVariantList{QStringLiteral("name:\"report\" name:\"2024\""), QStringLiteral("%q3%")};
    QTest::newRow("one short term") << makeQuery(QStringLiteral("ab")) << qint64{200} << qint64{0}
                                    << select(QStringLiteral("WHERE f.name LIKE ?"), {}, page)
                                    << QVariantList{QStringLiteral("%ab%")};
    // With no long term the text is not split: both spaces survive inside one LIKE value.
    // Splitting happens once at least one term is long enough for MATCH.
    QTest::newRow("short terms only: the whole text")
        << makeQuery(QStringLiteral("a  b")) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE f.name LIKE ?"), {}, page)
        << QVariantList{QStringLiteral("%a  b%")};
    QTest::newRow("one long term") << makeQuery(QStringLiteral("abc")) << qint64{200} << qint64{0}
                                   << select(QStringLiteral("WHERE ") + kFts, {}, page)
                                   << QVariantList{QStringLiteral("name:\"abc\"")};
    // Three spaces separate the terms like one, and leave no empty term that would add a LIKE
    // matching everything.
    QTest::newRow("long then short, runs of spaces")
        << makeQuery(QStringLiteral("report   q")) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE ") + kFts + QStringLiteral(" AND f.name LIKE ?"), {}, page)
        << QVariantList{QStringLiteral("name:\"report\""), QStringLiteral("%q%")};
    // The MATCH value comes first wherever the long terms stand in the text; the short ones follow
    // in typed order, x1 before y2. Bindings are positional, so text and values have to agree on
    // this.
    QTest::newRow("short terms in text order around long ones")
        << makeQuery(QStringLiteral("x1 photos y2 travel")) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE ") + kFts +
                      QStringLiteral(" AND f.name LIKE ? AND f.name LIKE ?"),
                  {}, page)
        << QVariantList{QStringLiteral("name:\"photos\" name:\"travel\""), QStringLiteral("%x1%"),
                        QStringLiteral("%y2%")};
    // A quote inside an FTS5 phrase is written twice. Left single, it would end the phrase after
    // say and break the MATCH expression.
    QTest::newRow("double quote doubled in its phrase")
        << makeQuery(QStringLiteral("say\"hi")) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE ") + kFts, {}, page)
        << QVariantList{QStringLiteral("name:\"say\"\"hi\"")};
    // Building the LIKE value adds just the outer percent signs, so the term %_ becomes %%_%. The
    // long term 100% goes into its phrase unchanged.
    QTest::newRow("percent and underscore are bound as typed")
        << makeQuery(QStringLiteral("%_ 100%")) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE ") + kFts + QStringLiteral(" AND f.name LIKE ?"), {}, page)
        << QVariantList{QStringLiteral("name:\"100%\""), QStringLiteral("%%_%")};
    // Spaces split terms but a tab does not, so this is one term of three characters and counts as
    // long.
    QTest::newRow("tab stays inside a term")
        << makeQuery(QStringLiteral("a\tb")) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE ") + kFts, {}, page)
        << QVariantList{QStringLiteral("name:\"a\tb\"")};
    // Length is counted in code points, not in visible letters: e plus U+0301 shows as one letter,
    // counts as two and stays short.
    QTest::newRow("letter and combining accent count two")
        << makeQuery(QStringLiteral("e\u0301")) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE f.name LIKE ?"), {}, page)
        << QVariantList{QStringLiteral("%e\u0301%")};
    QTest::newRow("combining accent plus a letter counts three")
        << makeQuery(QStringLiteral("e\u0301x")) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE ") + kFts, {}, page)
        << QVariantList{QStringLiteral("name:\"e\u0301x\"")};
    // Each emoji takes two UTF-16 units, so QString::size() would say 4 and send this to MATCH.
    // Counted as code points it is 2, hence LIKE.
    QTest::newRow("two characters outside the BMP are short")
        << makeQuery(QStringLiteral("😀😀")) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE f.name LIKE ?"), {}, page)
        << QVariantList{QStringLiteral("%😀😀%")};
    // The limit of three is the same for every script: 照片 has two characters and goes to LIKE, 会议记
    // has three and goes to MATCH.
    QTest::newRow("two Chinese characters are short, three long")
        << makeQuery(QStringLiteral("照片 会议记")) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE ") + kFts + QStringLiteral(" AND f.name LIKE ?"), {}, page)
        << QVariantList{QStringLiteral("name:\"会议记\""), QStringLiteral("%照片%")};
    // The pattern is bound as typed, and lower() in the statement folds both sides, since GLOB is
    // case sensitive.
    QTest::newRow("glob") << makeQuery(QStringLiteral("*.TXT")) << qint64{200} << qint64{0}
                          << select(QStringLiteral("WHERE lower(f.name) GLOB lower(?)"), {}, page)
                          << QVariantList{QStringLiteral("*.TXT")};

    // The preset runs from 100 KiB (102400) to 1 MiB (1048576), with both ends included.
    SearchFilter small;
    small.sizePreset = SizePreset::small;
    QTest::newRow("size preset")
        << makeQuery(QStringLiteral("ab"), small) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE f.name LIKE ? AND f.size >= ? AND f.size <= ?"), {}, page)
        << QVariantList{QStringLiteral("%ab%"), n(102400), n(1048576)};
    // A custom bound replaces just its own side of the preset: the upper limit turns from 1048576
    // into 5000 while the lower one stays 102400.
    SearchFilter smallMax = small;
    smallMax.customMaxSize = 5000;
    QTest::newRow("custom upper bound over a preset")
        << makeQuery(QStringLiteral("ab"), smallMax) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE f.name LIKE ? AND f.size >= ? AND f.size <= ?"), {}, page)
        << QVariantList{QStringLiteral("%ab%"), n(102400), n(5000)};
    SearchFilter customMin;
    customMin.customMinSize = 7;
    QTest::newRow("custom lower bound alone")
        << makeQuery(QStringLiteral("ab"), customMin) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE f.name LIKE ? AND f.size >= ?"), {}, page)
        << QVariantList{QStringLiteral("%ab%"), n(7)};
    // The lower bound is 1 GiB, 1024 * 1024 * 1024. A missing upper bound leaves its condition out
    // instead of binding some largest value.
    SearchFilter enormous;
    enormous.sizePreset = SizePreset::enormous;
    QTest::newRow("preset without upper bound")
        << makeQuery(QStringLiteral("ab"), enormous) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE f.name LIKE ? AND f.size >= ?"), {}, page)
        << QVariantList{QStringLiteral("%ab%"), n(1073741824)};

    // The bound is local midnight of that date, not now minus 15 hours 30 minutes; the two differ
    // where the clocks change on that day.
    SearchFilter today;
    today.datePreset = DatePreset::today;
    QTest::newRow("date preset relative to now")
        << makeQuery(QStringLiteral("ab"), today) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE f.name LIKE ? AND f.mtime >= ?"), {}, page)
        << QVariantList{QStringLiteral("%ab%"), n(epoch(QDateTime(kNow.date(), QTime(0, 0))))};
    SearchFilter customNoDates;
    customNoDates.datePreset = DatePreset::custom;
    QTest::newRow("custom preset without dates adds nothing")
        << makeQuery(QStringLiteral("ab"), customNoDates) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE f.name LIKE ?"), {}, page)
        << QVariantList{QStringLiteral("%ab%")};
    // Both custom dates win over the week preset. Milliseconds are cut toward zero: -1500 gives
    // -1, where rounding down would give -2, and 1700000000999 gives 1700000000.
    SearchFilter customDates;
    customDates.datePreset = DatePreset::week;
    customDates.customFromDate = QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC);
    customDates.customToDate = QDateTime::fromMSecsSinceEpoch(1700000000999, Qt::UTC);
    QTest::newRow("custom dates override and truncate toward zero")
        << makeQuery(QStringLiteral("ab"), customDates) << qint64{200} << qint64{0}
        << select(QStringLiteral("WHERE f.name LIKE ? AND f.mtime >= ? AND f.mtime <= ?"), {}, page)
        << QVariantList{QStringLiteral("%ab%"), n(-1), n(1700000000)};
    // Sets one filter of each sort to pin the order of the conditions. The folder test has its
    // value in the text, so four conditions need three bindings. The empty-mode row below uses
    // this filter again.
    SearchFilter everything;
    everything.category = FileTypeCategory::folder;
    everything.sizePreset = SizePreset::tiny;
    everything.customToDate = QDateTime::fromSecsSinceEpoch(100, Qt::UTC);
    QTest::newRow("conditions in order: text, category, size, date")
        << makeQuery(QStringLiteral("*a*"), everything, SortField::size, false) << qint64{50}
        << qint64{450}
        << select(QStringLiteral("WHERE lower(f.name) GLOB lower(?) AND f.kind = 1 AND f.size <= ? "
                                 "AND f.mtime <= ?"),
                  QStringLiteral("ORDER BY f.size DESC"), QStringLiteral("LIMIT 50 OFFSET 450"))
        << QVariantList{QStringLiteral("*a*"), n(102400), n(100)};

    // Relevance has no ORDER BY, so its clause is an empty string. Name ascending is missing here
    // because the first row of the table covers it.
    const struct {
        SortField field;
        bool ascending;
        const char* order;
    } sorts[] = {
        {SortField::relevance, false, ""},
        {SortField::name, false, "ORDER BY lower(f.name) DESC"},
        {SortField::path, true, "ORDER BY f.path ASC"},
        {SortField::path, false, "ORDER BY f.path DESC"},
        {SortField::size, true, "ORDER BY f.size ASC"},
        {SortField::date, true, "ORDER BY f.mtime ASC"},
        {SortField::date, false, "ORDER BY f.mtime DESC"},
    };
    for (const auto& sort : sorts) {
        QTest::addRow("sort %s %s", qPrintable(rawValue(sort.field)),
                      sort.ascending ? "asc" : "desc")
            << makeQuery(QStringLiteral("ab"), {}, sort.field, sort.ascending) << qint64{200}
            << qint64{200}
            << select(QStringLiteral("WHERE f.name LIKE ?"), QString::fromLatin1(sort.order),
                      QStringLiteral("LIMIT 200 OFFSET 200"))
            << QVariantList{QStringLiteral("%ab%")};
    }

    // An empty search ignores the rest of the query: the filter and the sort by name are set here,
    // yet neither may show in the text or the bindings.
    SearchQuery emptyQuery = makeQuery(QString(), everything, SortField::name);
    QTest::newRow("empty mode: one line, no filter, no order")
        << emptyQuery << qint64{50000} << qint64{0}
        << QStringLiteral("SELECT f.id, f.name, f.path, f.size, f.mtime, f.kind, f.inode FROM "
                          "files f LIMIT 50000 OFFSET 0")
        << QVariantList{};
}

void tst_SearchSql::statement()
{
    QFETCH(SearchQuery, query);
    QFETCH(qint64, limit);
    QFETCH(qint64, offset);
    QFETCH(QString, sql);
    QFETCH(QVariantList, bindings);
    const SearchSql::SqlText built = SearchSql::buildSearchSQL(query, limit, offset, kNow);
    QCOMPARE(built.sql, sql);
    QCOMPARE(asVariants(built.bindings), bindings);
    // Values never stand in the text, so each question mark is a placeholder and has to have
    // exactly one binding.
    QCOMPARE(built.sql.count(u'?'), built.bindings.size());

    // The plan says what the text says: its values are the statement's bindings, in
    // their order, and its filter is the tail of the WHERE clause.
    const SearchSql::Plan plan = SearchSql::buildPlan(query, kNow);
    // The comparison below starts its list with the pattern, so it has at least one entry, while
    // an empty search has no bindings. This case therefore ends early.
    if (query.mode.kind == SearchMode::Kind::empty) {
        // The one-line statement: no condition and the table's own order.
        QCOMPARE(plan.form, SearchSql::TextForm::everything);
        QCOMPARE(plan.order, SortField::relevance);
        return;
    }
    QCOMPARE(plan.order, query.sortBy);
    QCOMPARE(plan.ascending, query.sortAscending);
    // Rebuilds the statement's binding order from the plan: pattern, short terms, filter values.
    // For "x1 photos y2 travel" the pattern holds both phrases and the terms are %x1% and %y2%.
    QVariantList planned{QString::fromUtf8(plan.pattern)};
    for (const QByteArray& term : plan.terms)
        planned << QString::fromUtf8(term);
    planned += asVariants(plan.filter.bindings);
    QCOMPARE(planned, bindings);
    // Separate terms exist just in the mixed form. A lone short search such as ab carries its LIKE
    // value in the pattern and leaves the terms empty.
    QCOMPARE(plan.terms.isEmpty(), plan.form != SearchSql::TextForm::fullTextAndLike);
    // The line break after the filter shows that nothing follows it in the WHERE clause.
    if (!plan.filter.sql.isEmpty())
        QVERIFY(sql.contains(QStringLiteral(" AND ") + plan.filter.sql + u'\n'));
}

// Walks the list of all categories, so a category added to that list gets its row without a change
// here.
void tst_SearchSql::categories_data()
{
    QTest::addColumn<FileTypeCategory>("category");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QVariantList>("bindings");
    for (FileTypeCategory category : kAllFileTypeCategories) {
        const qsizetype count = FileTypes::extensions(category).size();
        QString condition;
        // Folders are told by f.kind and need no binding; the category all adds no condition. The
        // others get one placeholder per extension.
        if (category == FileTypeCategory::folder)
            condition = QStringLiteral(" AND f.kind = 1");
        else if (category != FileTypeCategory::all)
            condition = QStringLiteral(" AND ") + kCategory + marks(count) + u')';
        QTest::newRow(qPrintable(rawValue(category)))
            << category << condition
            << (QVariantList{QStringLiteral("%ab%")} + extensionsOf(category));
    }
}

void tst_SearchSql::categories()
{
    QFETCH(FileTypeCategory, category);
    QFETCH(QString, condition);
    QFETCH(QVariantList, bindings);
    SearchFilter filter;
    filter.category = category;
    const SearchSql::SqlText where =
        SearchSql::buildWhereClause(makeQuery(QStringLiteral("ab"), filter), kNow);
    QCOMPARE(where.sql, QStringLiteral("WHERE f.name LIKE ?") + condition);
    QCOMPARE(asVariants(where.bindings), bindings);
    // An empty extension list would give the same empty IN list on both sides and pass unnoticed.
    // More than one binding means that at least one extension follows %ab%.
    if (category != FileTypeCategory::all && category != FileTypeCategory::folder)
        QVERIFY(bindings.size() > 1);
    // The plan's extensions are the category condition's own bindings.
    QVariantList planned;
    for (const QByteArray& extension :
         SearchSql::buildPlan(makeQuery(QStringLiteral("ab"), filter), kNow).extensions)
        planned << QString::fromUtf8(extension);
    // Skips the first binding, the LIKE value, and leaves the extensions. For all and folder both
    // lists must be empty.
    QCOMPARE(planned, bindings.mid(1));
}

// Counting shares the conditions and bindings of the search but stays on one line, with no ORDER
// BY or LIMIT although the query asks for a sort by name. The huge preset runs from 100 MiB to 1
// GiB.
void tst_SearchSql::countStatement()
{
    SearchFilter filter;
    filter.sizePreset = SizePreset::huge;
    const SearchSql::SqlText count = SearchSql::buildCountSQL(
        makeQuery(QStringLiteral("report q"), filter, SortField::name), kNow);
    QCOMPARE(count.sql, QStringLiteral("SELECT COUNT(*) FROM files f WHERE ") + kFts +
                            QStringLiteral(" AND f.name LIKE ? AND f.size >= ? AND f.size <= ?"));
    QCOMPARE(asVariants(count.bindings),
             (QVariantList{QStringLiteral("name:\"report\""), QStringLiteral("%q%"), n(104857600),
                           n(1073741824)}));
}

QTEST_GUILESS_MAIN(tst_SearchSql)
#include "tst_SearchSql.moc"
