/*
 * Turns the index settings into JSON and back, and decides by whole path components whether a path
 * is excluded. Loading reads the stored bytes, parses them and decodes the object strictly; a
 * failure at either step is reported to the defaults store and ends in the built-in configuration,
 * so callers get a usable value either way. Saving writes the same five keys that decoding
 * requires, so the two must change together.
 */
#include "Core/Index/IndexConfiguration.h"

#include "Core/Support/UserDefaults.h"
#include "Core/Types/BytePath.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace zs {

namespace {
const QString kKey = QStringLiteral("IndexConfiguration");

// An empty array is a valid, empty list; one element that is not a string rejects the whole array,
// so no partly read list gets through.
std::optional<QStringList> readStringArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        out << element.toString();
    }
    return out;
}
} // namespace

QStringList IndexConfiguration::defaultExcludedPaths()
{
    return {QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev"),
            QStringLiteral("/run"),  QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};
}

IndexConfiguration IndexConfiguration::defaultConfiguration()
{
    // The three switches keep their member initialisers.
    IndexConfiguration config;
    config.includedPaths = {QDir::homePath()};
    config.excludedPaths = defaultExcludedPaths();
    return config;
}

QJsonObject IndexConfiguration::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("includedPaths"), QJsonArray::fromStringList(includedPaths));
    o.insert(QStringLiteral("excludedPaths"), QJsonArray::fromStringList(excludedPaths));
    o.insert(QStringLiteral("skipHiddenFiles"), skipHiddenFiles);
    o.insert(QStringLiteral("skipPackageContents"), skipPackageContents);
    o.insert(QStringLiteral("skipSymlinks"), skipSymlinks);
    return o;
}

std::optional<IndexConfiguration> IndexConfiguration::fromJson(const QJsonObject& o)
{
    const auto included = readStringArray(o.value(QStringLiteral("includedPaths")));
    const auto excluded = readStringArray(o.value(QStringLiteral("excludedPaths")));
    const QJsonValue hidden = o.value(QStringLiteral("skipHiddenFiles"));
    const QJsonValue packages = o.value(QStringLiteral("skipPackageContents"));
    const QJsonValue links = o.value(QStringLiteral("skipSymlinks"));
    // A missing key yields an undefined value, which fails these type checks just as a wrong type
    // does. Unknown keys are ignored.
    if (!included || !excluded || !hidden.isBool() || !packages.isBool() || !links.isBool())
        return std::nullopt;
    IndexConfiguration config;
    config.includedPaths = *included;
    config.excludedPaths = *excluded;
    config.skipHiddenFiles = hidden.toBool();
    config.skipPackageContents = packages.toBool();
    config.skipSymlinks = links.toBool();
    return config;
}

IndexConfiguration IndexConfiguration::load(const UserDefaults& defaults)
{
    const auto data = defaults.data(kKey);
    if (!data)
        return defaultConfiguration();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
    std::optional<IndexConfiguration> config;
    if (error.error == QJsonParseError::NoError && doc.isObject())
        config = fromJson(doc.object());
    if (!config) {
        defaults.reportUnreadable(kKey);
        return defaultConfiguration();
    }
    return *config;
}

void IndexConfiguration::save(UserDefaults& defaults) const
{
    defaults.setData(kKey, QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

bool pathIsWithin(QByteArrayView path, QByteArrayView root)
{
    // Without this, an empty root would be a prefix of everything and cover every absolute path.
    if (root.isEmpty())
        return false;
    root = withoutTrailingSlashes(root);
    // The boundary test below would fail for this root: in "/etc" the byte at index 1 is 'e', not
    // a slash.
    if (root == "/")
        return path.startsWith('/');
    if (!path.startsWith(root))
        return false;
    // The size test comes first, so that at() stays in range. With root "/a/b", index 4 of "/a/bc"
    // is 'c', so it is outside.
    return path.size() == root.size() || path.at(root.size()) == '/';
}

bool IndexConfiguration::shouldExclude(QByteArrayView path) const
{
    for (const QString& entry : excludedPaths) {
        if (pathIsWithin(path, QFile::encodeName(entry)))
            return true;
    }
    return false;
}

} // namespace zs
