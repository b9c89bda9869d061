/*
 * Converts bookmarks and their categories to and from JSON, and builds the text that summarises a
 * saved search. Encoding calls toJson on each record and packs the results into one compact array.
 * Decoding goes the other way through decodeArray, which checks the document and then hands each
 * object to the record's fromJson; that in turn uses the typed readers, and one failure at any
 * level rejects the whole list. Both directions share the key constants, and UUIDs pass through
 * uuidText and uuidFromText, so the two sides must change together.
 */
#include "Models/Bookmark.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

namespace zs {

namespace {

// These keys are the stored format. The id, name and sortOrder keys serve both record types, so
// changing one affects bookmarks and categories alike.
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kQuery = QStringLiteral("query");
const QString kFilter = QStringLiteral("filter");
const QString kCategoryID = QStringLiteral("categoryID");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kSortOrder = QStringLiteral("sortOrder");

// The readers share one contract: false for a missing key or a wrong type, with `out` written only
// on success. A missing key yields an undefined value, which fails the type test, while an empty
// string is accepted.
bool readString(const QJsonObject& o, const QString& key, QString& out)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool readUuid(const QJsonObject& o, const QString& key, QUuid& out)
{
    QString text;
    if (!readString(o, key, text))
        return false;
    const auto id = uuidFromText(text);
    if (!id)
        return false;
    out = *id;
    return true;
}

// Accepts what jsonInteger accepts: 3 and 3.0 both read as 3, while 2.5 and "3" fail.
bool readInteger(const QJsonObject& o, const QString& key, qint64& out)
{
    const auto value = jsonInteger(o.value(key));
    if (!value)
        return false;
    out = *value;
    return true;
}

// Limited to ASCII on purpose of the UUID form; QChar::isDigit would also let digits of other
// scripts through.
bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// T has to be named by the caller, as it cannot be deduced from the arguments. An empty array is a
// success with an empty list, which differs from none. On success `error` is left untouched.
template <class T, class Decode>
std::optional<QList<T>> decodeArray(const QByteArray& json, QString* error, Decode decode)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // Gives the failure exits one path, and makes a null `error` acceptable.
    auto fail = [&](const QString& why) -> std::optional<QList<T>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("invalid JSON at offset %1: %2")
                        .arg(parseError.offset)
                        .arg(parseError.errorString()));
    if (!doc.isArray())
        return fail(QStringLiteral("not a JSON array"));
    const QJsonArray array = doc.array();
    QList<T> out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue v = array.at(i);
        // A non-object element is treated like a record that fails to decode, so `decode` is only
        // ever given objects.
        std::optional<T> item = v.isObject() ? decode(v.toObject()) : std::nullopt;
        // Stopping here drops the records already decoded, so a caller cannot mistake a partial
        // list for the full one. The index counts from 0: a bad second element is reported as
        // record 1.
        if (!item)
            return fail(QStringLiteral("record %1 is not valid").arg(i));
        out.append(std::move(*item));
    }
    return out;
}

template <class T> QByteArray encodeArray(const QList<T>& items)
{
    QJsonArray array;
    for (const T& item : items)
        array.append(item.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

// These labels are for display and are not stored; the JSON uses the raw names, so wording can
// change without affecting saved records.
QString bookmarkLabel(FileTypeCategory category)
{
    switch (category) {
    case FileTypeCategory::all:
        return {};
    case FileTypeCategory::document:
        return QStringLiteral("文档");
    case FileTypeCategory::image:
        return QStringLiteral("图片");
    case FileTypeCategory::video:
        return QStringLiteral("视频");
    case FileTypeCategory::audio:
        return QStringLiteral("音频");
    case FileTypeCategory::archive:
        return QStringLiteral("压缩包");
    case FileTypeCategory::code:
        return QStringLiteral("代码");
    case FileTypeCategory::executable:
        return QStringLiteral("应用/安装包");
    case FileTypeCategory::folder:
        return QStringLiteral("文件夹");
    }
    return {};
}

// The texts repeat the limits of minBytes and maxBytes and must be changed with them. The units
// are binary there: "100KB" stands for 102400 bytes.
QString bookmarkLabel(SizePreset preset)
{
    switch (preset) {
    case SizePreset::any:
        return {};
    case SizePreset::tiny:
        return QStringLiteral("100KB 以下");
    case SizePreset::small:
        return QStringLiteral("100KB ~ 1MB");
    case SizePreset::medium:
        return QStringLiteral("1MB ~ 10MB");
    case SizePreset::large:
        return QStringLiteral("10MB ~ 100MB");
    case SizePreset::huge:
        return QStringLiteral("100MB ~ 1GB");
    case SizePreset::enormous:
        return QStringLiteral("1GB 以上");
    }
    return {};
}

// The day counts mirror fromDate, where month is 30 days and not a calendar month.
QString bookmarkLabel(DatePreset preset)
{
    switch (preset) {
    case DatePreset::any:
        return {};
    case DatePreset::today:
        return QStringLiteral("今天");
    case DatePreset::week:
        return QStringLiteral("近 7 天");
    case DatePreset::month:
        return QStringLiteral("近 30 天");
    case DatePreset::threeMonths:
        return QStringLiteral("近 3 个月");
    case DatePreset::year:
        return QStringLiteral("近 1 年");
    case DatePreset::custom:
        return QStringLiteral("自定义...");
    }
    return {};
}

// Presets at their neutral value are skipped because their label is empty and would leave a stray
// separator. A query of report with the document category and the tiny size gives "report" · 文档 ·
// 100KB 以下.
QString SearchBookmark::displayDescription() const
{
    QStringList parts;
    if (!query.isEmpty())
        parts << QLatin1Char('"') + query + QLatin1Char('"');
    if (filter.category != FileTypeCategory::all)
        parts << bookmarkLabel(filter.category);
    if (filter.sizePreset != SizePreset::any)
        parts << bookmarkLabel(filter.sizePreset);
    if (filter.datePreset != DatePreset::any)
        parts << bookmarkLabel(filter.datePreset);
    if (parts.isEmpty())
        return QStringLiteral("空搜索");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QJsonObject SearchBookmark::toJson() const
{
    QJsonObject o;
    o.insert(kId, uuidText(id));
    o.insert(kName, name);
    o.insert(kQuery, query);
    o.insert(kFilter, filter.toJson());
    o.insert(kCategoryID, uuidText(categoryID));
    o.insert(kCreatedAt, toReferenceSeconds(createdAt));
    o.insert(kSortOrder, sortOrder);
    return o;
}

// Fills a local record and returns it only once every field has been read, so a half-filled
// bookmark never leaves this function.
std::optional<SearchBookmark> SearchBookmark::fromJson(const QJsonObject& o)
{
    SearchBookmark b;
    if (!readUuid(o, kId, b.id) || !readString(o, kName, b.name) ||
        !readString(o, kQuery, b.query) || !readUuid(o, kCategoryID, b.categoryID) ||
        !readInteger(o, kSortOrder, b.sortOrder))
        return std::nullopt;
    const QJsonValue filter = o.value(kFilter);
    const QJsonValue created = o.value(kCreatedAt);
    // isDouble is true for whole JSON numbers too, so a creation date without a fraction passes.
    if (!filter.isObject() || !created.isDouble())
        return std::nullopt;
    auto f = SearchFilter::fromJson(filter.toObject());
    if (!f)
        return std::nullopt;
    b.filter = *f;
    // The result is in UTC. It still equals the date that was saved, to the millisecond, because
    // QDateTime compares instants.
    b.createdAt = fromReferenceSeconds(created.toDouble());
    return b;
}

size_t qHash(const SearchBookmark& b, size_t seed) noexcept
{
    // The date goes in as an instant, to match equality across time zones. The nested filter uses
    // its own qHash overload, found through its namespace.
    return qHashMulti(seed, b.id, b.name, b.query, b.filter, b.categoryID,
                      b.createdAt.toMSecsSinceEpoch(), b.sortOrder);
}

const BookmarkCategory& BookmarkCategory::uncategorized()
{
    // Built once on first use, with thread-safe initialisation, so the returned reference stays
    // valid for later callers.
    static const BookmarkCategory category{QUuid(), QStringLiteral("未分类"), 0};
    return category;
}

QJsonObject BookmarkCategory::toJson() const
{
    QJsonObject o;
    o.insert(kId, uuidText(id));
    o.insert(kName, name);
    o.insert(kSortOrder, sortOrder);
    return o;
}

// An all-zero id is accepted, and such a record then answers true to isUncategorized.
std::optional<BookmarkCategory> BookmarkCategory::fromJson(const QJsonObject& o)
{
    BookmarkCategory c;
    if (!readUuid(o, kId, c.id) || !readString(o, kName, c.name) ||
        !readInteger(o, kSortOrder, c.sortOrder))
        return std::nullopt;
    return c;
}

size_t qHash(const BookmarkCategory& c, size_t seed) noexcept
{
    return qHashMulti(seed, c.id, c.name, c.sortOrder);
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString& text)
{
    // QUuid also takes braces and answers a parse failure with the null UUID, which is
    // the id of "未分类": check the exact form first.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The hyphens of the 8-4-4-4-12 grouping: 8, then 8+1+4 = 13, 18 and 23. The remaining 32
        // positions must be hex digits.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text.at(i) != u'-' : !isHexDigit(text.at(i)))
            return std::nullopt;
    }
    // The form is already proven, so a null result here means that the text really was all zeros.
    return QUuid::fromString(text);
}

QByteArray encodeBookmarks(const QList<SearchBookmark>& bookmarks)
{
    return encodeArray(bookmarks);
}

std::optional<QList<SearchBookmark>> decodeBookmarks(const QByteArray& json, QString* error)
{
    // fromJson is a static member, so its address is an ordinary function pointer that decodeArray
    // can call directly.
    return decodeArray<SearchBookmark>(json, error, &SearchBookmark::fromJson);
}

QByteArray encodeCategories(const QList<BookmarkCategory>& categories)
{
    return encodeArray(categories);
}

std::optional<QList<BookmarkCategory>> decodeCategories(const QByteArray& json, QString* error)
{
    return decodeArray<BookmarkCategory>(json, error, &BookmarkCategory::fromJson);
}

} // namespace zs
