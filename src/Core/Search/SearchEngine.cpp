#include "Core/Search/SearchEngine.h"

namespace zs {

// Placeholder until the index store lands; replaced by the real engine.
struct SearchEngine::Impl {};

SearchEngine::SearchEngine(std::shared_ptr<DatabaseManager>) {}
SearchEngine::~SearchEngine() = default;

QFuture<QList<SearchResult>> SearchEngine::search(const SearchQuery&, qint64, qint64)
{
    return QtFuture::makeReadyFuture(QList<SearchResult>{});
}

QFuture<qint64> SearchEngine::searchCount(const SearchQuery&)
{
    return QtFuture::makeReadyFuture(qint64{0});
}

} // namespace zs
