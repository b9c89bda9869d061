#pragma once

#include "Core/Types/FileRecord.h"

#include <array>
#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace zs {

// The parsed form of the search text.
struct SearchMode {
    enum class Kind { fts, glob, regex, empty };
    Kind kind = Kind::empty;
    QString text; // the payload of fts, glob and regex; empty for `empty`

    static SearchMode fts(const QString& t) { return {Kind::fts, t}; }
    static SearchMode glob(const QString& t) { return {Kind::glob, t}; }
    static SearchMode regex(const QString& t) { return {Kind::regex, t}; }
    static SearchMode empty() { return {Kind::empty, {}}; }
};

enum class SortField { relevance, name, path, size, date };
inline constexpr std::array<SortField, 5> kAllSortFields{
    SortField::relevance, SortField::name, SortField::path, SortField::size, SortField::date};
QString rawValue(SortField field);
std::optional<SortField> sortFieldFromRaw(const QString& raw);

// Size ranges; both bounds inclusive, a missing bound means no limit on that side.
enum class SizePreset { any, tiny, small, medium, large, huge, enormous };
inline constexpr std::array<SizePreset, 7> kAllSizePresets{
    SizePreset::any,   SizePreset::tiny, SizePreset::small,   SizePreset::medium,
    SizePreset::large, SizePreset::huge, SizePreset::enormous};
QString rawValue(SizePreset preset);
std::optional<SizePreset> sizePresetFromRaw(const QString& raw);
std::optional<qint64> minBytes(SizePreset preset);
std::optional<qint64> maxBytes(SizePreset preset);

enum class DatePreset { any, today, week, month, threeMonths, year, custom };
inline constexpr std::array<DatePreset, 7> kAllDatePresets{
    DatePreset::any,         DatePreset::today, DatePreset::week,  DatePreset::month,
    DatePreset::threeMonths, DatePreset::year,  DatePreset::custom};
QString rawValue(DatePreset preset);
std::optional<DatePreset> datePresetFromRaw(const QString& raw);
// The lower date bound of a preset relative to `date`, in the local calendar and time
// zone; none for `any` and `custom`.
std::optional<QDateTime> fromDate(DatePreset preset, const QDateTime& relativeTo);

// The narrowing filter of a search (also kept inside bookmarks).
struct SearchFilter {
    FileTypeCategory category = FileTypeCategory::all;
    SizePreset sizePreset = SizePreset::any;
    DatePreset datePreset = DatePreset::any;
    std::optional<qint64> customMinSize;
    std::optional<qint64> customMaxSize;
    std::optional<QDateTime> customFromDate;
    std::optional<QDateTime> customToDate;

    static SearchFilter empty() { return {}; }
    bool isActive() const;

    // JSON form: "category", "sizePreset", "datePreset" always written and required;
    // the custom fields written only when set (dates as seconds since 2001-01-01 UTC).
    QJsonObject toJson() const;
    static std::optional<SearchFilter> fromJson(const QJsonObject& object);

    friend bool operator==(const SearchFilter&, const SearchFilter&) = default;
};
size_t qHash(const SearchFilter& filter, size_t seed = 0) noexcept;

// Seconds between 1970-01-01 and 2001-01-01, the epoch of stored dates.
inline constexpr qint64 kReferenceDateOffset = 978307200;
double toReferenceSeconds(const QDateTime& date);
QDateTime fromReferenceSeconds(double seconds);

// The integer a stored JSON value holds: a whole number in the 64-bit range (also
// written with a fraction of zero); none for a fraction, a text or anything else.
std::optional<qint64> jsonInteger(const QJsonValue& value);

// One whole search request.
struct SearchQuery {
    QString text;
    SearchMode mode;
    SearchFilter filter;
    SortField sortBy = SortField::relevance;
    bool sortAscending = true;

    // The request that the search field's `text` stands for: the text exactly as typed,
    // its parsed mode, with the filter and sort.
    static SearchQuery fromText(const QString& text, const SearchFilter& filter = {},
                                SortField sortBy = SortField::relevance, bool sortAscending = true);

    // An empty query (no text but blanks) matches nothing, whatever its filter: it has
    // no rows and a count of 0, and no one asks the index about it.
    bool isEmpty() const { return mode.kind == SearchMode::Kind::empty; }
};

namespace QueryParser {
// Parses the text of the search field.
SearchMode parse(const QString& text);
} // namespace QueryParser

} // namespace zs

Q_DECLARE_METATYPE(zs::SearchFilter)
