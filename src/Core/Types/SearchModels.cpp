/*
 * Turns typed search text and filter choices into a search request, and converts filters to and
 * from the JSON form kept in saved searches. Name tables tie sort, size and date values to their
 * stored text, and both directions of a conversion read the same table. SearchFilter::toJson and
 * fromJson build on those tables and on the reference-date pair, so a change to one direction must
 * be matched in the other. SearchQuery::fromText passes the text to QueryParser::parse, which
 * picks the mode. No mutable state is kept between calls.
 */
#include "Core/Types/SearchModels.h"

#include <cmath>
#include <QHashFunctions>
#include <QJsonValue>
#include <QTimeZone>

namespace zs {

namespace {
// Scans the table in order; N is deduced from the array reference. A value without a row gives a
// null string, so a new enumerator needs a row in its table too.
template <class E, size_t N> QString rawOf(E value, const std::pair<E, const char*> (&names)[N])
{
    for (const auto& [e, raw] : names) {
        if (e == value)
            return QString::fromLatin1(raw);
    }
    return {};
}

// The match is exact and case-sensitive: "tiny" finds SizePreset::tiny, "Tiny" finds nothing.
template <class E, size_t N>
std::optional<E> fromRaw(const QString& text, const std::pair<E, const char*> (&names)[N])
{
    for (const auto& [e, raw] : names) {
        if (text == QLatin1String(raw))
            return e;
    }
    return std::nullopt;
}

const std::pair<SortField, const char*> kSortNames[] = {{SortField::relevance, "relevance"},
                                                        {SortField::name, "name"},
                                                        {SortField::path, "path"},
                                                        {SortField::size, "size"},
                                                        {SortField::date, "date"}};
// The size and date names are written into saved filters, and SearchFilter::fromJson rejects a
// name it cannot find, so renaming one makes existing records undecodable. The text need not
// follow the enumerator: threeMonths is stored as "three_months".
const std::pair<SizePreset, const char*> kSizeNames[] = {
    {SizePreset::any, "any"},          {SizePreset::tiny, "tiny"},   {SizePreset::small, "small"},
    {SizePreset::medium, "medium"},    {SizePreset::large, "large"}, {SizePreset::huge, "huge"},
    {SizePreset::enormous, "enormous"}};
const std::pair<DatePreset, const char*> kDateNames[] = {{DatePreset::any, "any"},
                                                         {DatePreset::today, "today"},
                                                         {DatePreset::week, "week"},
                                                         {DatePreset::month, "month"},
                                                         {DatePreset::threeMonths, "three_months"},
                                                         {DatePreset::year, "year"},
                                                         {DatePreset::custom, "custom"}};

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;
} // namespace

QString rawValue(SortField field)
{
    return rawOf(field, kSortNames);
}
std::optional<SortField> sortFieldFromRaw(const QString& raw)
{
    return fromRaw(raw, kSortNames);
}
QString rawValue(SizePreset preset)
{
    return rawOf(preset, kSizeNames);
}
std::optional<SizePreset> sizePresetFromRaw(const QString& raw)
{
    return fromRaw(raw, kSizeNames);
}
QString rawValue(DatePreset preset)
{
    return rawOf(preset, kDateNames);
}
std::optional<DatePreset> datePresetFromRaw(const QString& raw)
{
    return fromRaw(raw, kDateNames);
}

// Must stay in step with maxBytes: from small upwards, each lower bound equals the upper bound of
// the preset before it. For example, medium runs from 1048576 to 10485760 bytes, and since both
// ends are inclusive, a size of exactly 1048576 fits small as well.
std::optional<qint64> minBytes(SizePreset preset)
{
    switch (preset) {
    case SizePreset::any:
    case SizePreset::tiny:
        return std::nullopt;
    case SizePreset::small:
        return 100 * KiB;
    case SizePreset::medium:
        return MiB;
    case SizePreset::large:
        return 10 * MiB;
    case SizePreset::huge:
        return 100 * MiB;
    case SizePreset::enormous:
        return GiB;
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new enumerator is left unhandled.
    return std::nullopt;
}

std::optional<qint64> maxBytes(SizePreset preset)
{
    switch (preset) {
    case SizePreset::any:
        return std::nullopt;
    case SizePreset::tiny:
        return 100 * KiB;
    case SizePreset::small:
        return MiB;
    case SizePreset::medium:
        return 10 * MiB;
    case SizePreset::large:
        return 100 * MiB;
    case SizePreset::huge:
        return GiB;
    case SizePreset::enormous:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QDateTime> fromDate(DatePreset preset, const QDateTime& relativeTo)
{
    // Calendar steps in local time: addDays/addMonths/addYears keep the clock time
    // across daylight-saving changes and clamp to the last day of a shorter month.
    const QDateTime local = relativeTo.toLocalTime();
    switch (preset) {
    case DatePreset::any:
    case DatePreset::custom:
        return std::nullopt;
    // The first moment of the local day, which startOfDay finds even where a clock change skips
    // midnight. The presets below keep the time of day instead: week at 15:30 on the 10th starts
    // at 15:30 on the 3rd.
    case DatePreset::today:
        return local.date().startOfDay();
    case DatePreset::week:
        return local.addDays(-7);
    // A fixed 30 days, while the next case steps by calendar month: from 31 May, month gives 1 May
    // and threeMonths gives the last day of February.
    case DatePreset::month:
        return local.addDays(-30);
    case DatePreset::threeMonths:
        return local.addMonths(-3);
    case DatePreset::year:
        return local.addYears(-1);
    }
    return std::nullopt;
}

// Compares with a default filter, so a custom bound alone makes the filter active, even a minimum
// size of 0.
bool SearchFilter::isActive() const
{
    return !(*this == SearchFilter{});
}

// Keeps milliseconds as the fraction: 978307201500 ms since 1970 becomes 978307201.5 - 978307200 =
// 1.5.
double toReferenceSeconds(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 -
           static_cast<double>(kReferenceDateOffset);
}

QDateTime fromReferenceSeconds(double seconds)
{
    // Rounding rather than truncating absorbs floating-point error, so a date written by
    // toReferenceSeconds does not come back one millisecond early.
    const double ms = std::round((seconds + static_cast<double>(kReferenceDateOffset)) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

QJsonObject SearchFilter::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("category"), rawValue(category));
    o.insert(QStringLiteral("sizePreset"), rawValue(sizePreset));
    o.insert(QStringLiteral("datePreset"), rawValue(datePreset));
    if (customMinSize)
        o.insert(QStringLiteral("customMinSize"), *customMinSize);
    if (customMaxSize)
        o.insert(QStringLiteral("customMaxSize"), *customMaxSize);
    if (customFromDate)
        o.insert(QStringLiteral("customFromDate"), toReferenceSeconds(*customFromDate));
    if (customToDate)
        o.insert(QStringLiteral("customToDate"), toReferenceSeconds(*customToDate));
    return o;
}

std::optional<qint64> jsonInteger(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range test comes before the conversion and also stops infinity, which equals its own
    // floor. NaN fails the first test because it is unequal to everything.
    if (d != std::floor(d) || std::abs(d) > 9.2e18)
        return std::nullopt;
    // Read from the JSON value and not from d, because a double is exact only up to 2^53: a stored
    // 9007199254740993 would come back as 9007199254740992.
    return v.toInteger();
}

namespace {
// An optional integer field: absent or null is no value; anything but a whole number
// fails the decoding.
bool readOptionalInteger(const QJsonObject& o, const QString& key, std::optional<qint64>& out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    out = jsonInteger(v);
    return out.has_value();
}

// Follows the same rule for absent and null as readOptionalInteger, but accepts fractions, since
// these carry the milliseconds. When the key is missing, `out` keeps what the caller put there.
bool readOptionalDate(const QJsonObject& o, const QString& key, std::optional<QDateTime>& out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isDouble())
        return false;
    out = fromReferenceSeconds(v.toDouble());
    return true;
}
} // namespace

std::optional<SearchFilter> SearchFilter::fromJson(const QJsonObject& o)
{
    const QJsonValue category = o.value(QStringLiteral("category"));
    const QJsonValue size = o.value(QStringLiteral("sizePreset"));
    const QJsonValue date = o.value(QStringLiteral("datePreset"));
    if (!category.isString() || !size.isString() || !date.isString())
        return std::nullopt;
    SearchFilter f;
    const auto c = fileTypeCategoryFromRaw(category.toString());
    const auto s = sizePresetFromRaw(size.toString());
    const auto d = datePresetFromRaw(date.toString());
    // An unknown name fails the whole filter instead of falling back to a default, which would
    // silently widen the saved search.
    if (!c || !s || !d)
        return std::nullopt;
    f.category = *c;
    f.sizePreset = *s;
    f.datePreset = *d;
    // f is freshly built, so a custom field that is absent from the object stays unset.
    if (!readOptionalInteger(o, QStringLiteral("customMinSize"), f.customMinSize) ||
        !readOptionalInteger(o, QStringLiteral("customMaxSize"), f.customMaxSize) ||
        !readOptionalDate(o, QStringLiteral("customFromDate"), f.customFromDate) ||
        !readOptionalDate(o, QStringLiteral("customToDate"), f.customToDate))
        return std::nullopt;
    return f;
}

// Must agree with operator==: a field added to the filter can be added here, but nothing may be
// hashed that equality ignores.
size_t qHash(const SearchFilter& f, size_t seed) noexcept
{
    auto optInt = [](const std::optional<qint64>& v) -> size_t {
        // The global scope is spelled out because the qHash overloads in zs hide the global ones
        // for plain integers. An unset value contributes 0.
        return v ? ::qHash(static_cast<quint64>(*v)) ^ 0x9e37u : 0u;
    };
    auto optDate = [](const std::optional<QDateTime>& v) -> size_t {
        // QDateTime equality compares instants, so hashing milliseconds since the epoch gives
        // equal dates in different time zones the same hash.
        return v ? ::qHash(static_cast<quint64>(v->toMSecsSinceEpoch())) ^ 0x7f4au : 0u;
    };
    return qHashMulti(seed, static_cast<int>(f.category), static_cast<int>(f.sizePreset),
                      static_cast<int>(f.datePreset), optInt(f.customMinSize),
                      optInt(f.customMaxSize), optDate(f.customFromDate), optDate(f.customToDate));
}

SearchQuery SearchQuery::fromText(const QString& text, const SearchFilter& filter, SortField sortBy,
                                  bool sortAscending)
{
    SearchQuery query;
    query.text = text;
    // The mode comes from the trimmed text, while query.text above keeps the blanks as typed.
    query.mode = QueryParser::parse(text);
    query.filter = filter;
    query.sortBy = sortBy;
    query.sortAscending = sortAscending;
    return query;
}

namespace QueryParser {
namespace {
// Covers the tab and Unicode space separators such as the no-break space. Line breaks are not
// included, unlike with QString::trimmed.
bool isTrimmed(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}
} // namespace

SearchMode parse(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    const QString trimmed = text.mid(begin, end - begin);
    if (trimmed.isEmpty())
        return SearchMode::empty();

    // Prefixes are tested before wildcards because patterns often contain * or ?: "re:a*b" is the
    // regex "a*b", whereas "a*b" is a glob. The order of the two prefixes does not matter, since
    // "re:" does not start with "r:".
    for (const QLatin1String prefix : {QLatin1String("r:"), QLatin1String("re:")}) {
        if (trimmed.startsWith(prefix)) {
            const QString rest = trimmed.mid(prefix.size());
            // A bare prefix has no pattern, so it falls through to the checks below: "r:" becomes
            // an fts search for "r:". Blanks after the prefix stay part of the pattern.
            if (!rest.isEmpty())
                return SearchMode::regex(rest);
            break;
        }
    }
    if (trimmed.contains(u'*') || trimmed.contains(u'?'))
        return SearchMode::glob(trimmed);
    return SearchMode::fts(trimmed);
}
} // namespace QueryParser

} // namespace zs
