#include "Core/Search/SearchEngine.h"

#include "Core/Database/DatabaseManager.h"
#include "Core/Support/FutureAwait.h"
#include "Core/Support/SerialExecutor.h"

#include <optional>
#include <QRegularExpression>

namespace zs {

namespace {

// The most matches one regular-expression search returns.
constexpr qsizetype kMaxRegexMatches = 50000;
// Names read per round trip to the connection; the next chunk is read while this one
// is matched.
constexpr qint64 kNameChunkRows = 16384;

void appendResults(const QList<FileRecord>& records, QList<SearchResult>& into)
{
    for (const FileRecord& record : records)
        into.append(SearchResult{record});
}

} // namespace

struct SearchEngine::Impl {
    explicit Impl(std::shared_ptr<DatabaseManager> db)
        : database(std::move(db)), executor(QStringLiteral("SearchEngine"))
    {
    }

    QList<SearchResult> performSearch(const SearchQuery& query, qint64 limit, qint64 offset);
    QList<SearchResult> regexSearch(const QString& pattern);

    std::shared_ptr<DatabaseManager> database;
    // Last, so that a running search ends before the connection is let go.
    SerialExecutor executor;
};

SearchEngine::SearchEngine(std::shared_ptr<DatabaseManager> database)
    : d(std::make_shared<Impl>(std::move(database)))
{
}

SearchEngine::~SearchEngine() = default;

QFuture<QList<SearchResult>> SearchEngine::search(const SearchQuery& query, qint64 limit,
                                                  qint64 offset)
{
    Impl* impl = d.get();
    return impl->executor.run(
        [impl, query, limit, offset] { return impl->performSearch(query, limit, offset); });
}

QFuture<qint64> SearchEngine::searchCount(const SearchQuery& query)
{
    Impl* impl = d.get();
    return impl->executor.run(
        [impl, query] { return awaitResult(impl->database->searchCount(query)); });
}

QList<SearchResult> SearchEngine::Impl::performSearch(const SearchQuery& query, qint64 limit,
                                                      qint64 offset)
{
    QList<SearchResult> results;
    switch (query.mode.kind) {
    case SearchMode::Kind::fts:
    case SearchMode::Kind::glob:
        appendResults(awaitResult(database->search(query, limit, offset)), results);
        return results;
    case SearchMode::Kind::empty:
        return results;
    case SearchMode::Kind::regex:
        return regexSearch(query.mode.text);
    }
    return results;
}

// Examines every name in the index, in id order (the table's own order), and returns
// the records of the first matches. Only ids and names cross over from the connection
// until a name matches, so memory stays at a chunk of names plus the matches.
QList<SearchResult> SearchEngine::Impl::regexSearch(const QString& pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid())
        return {};
    expression.optimize();

    QList<QFuture<QList<FileRecord>>> fetches;
    qsizetype matched = 0;
    std::optional<QFuture<NameChunk>> next = database->nameChunk(0, kNameChunkRows);
    while (next && matched < kMaxRegexMatches) {
        const NameChunk chunk = awaitResult(std::move(*next));
        next.reset();
        if (chunk.size() == kNameChunkRows)
            next = database->nameChunk(chunk.ids.last(), kNameChunkRows);
        QList<qint64> ids;
        for (qsizetype i = 0; i < chunk.size() && matched < kMaxRegexMatches; ++i) {
            if (expression.match(QString::fromUtf8(chunk.name(i))).hasMatch()) {
                ids.append(chunk.ids.at(i));
                ++matched;
            }
        }
        if (!ids.isEmpty())
            fetches.append(database->recordsByIds(ids));
    }

    QList<SearchResult> results;
    results.reserve(matched);
    for (QFuture<QList<FileRecord>>& fetch : fetches)
        appendResults(awaitResult(std::move(fetch)), results);
    return results;
}

} // namespace zs
