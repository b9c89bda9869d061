/*
 * Turns the engine's separate answers for rows and count into one SearchPage future. Each function
 * starts a promise, returns its future at once and settles it later from continuations on the
 * context's thread. A first page may chain two engine calls, rows and then count, while a next
 * page reuses the total it was given. Errors and cancellation at either step pass through
 * passOnFailure(), so each path finishes the promise exactly once.
 */
#include "Core/Search/SearchPaging.h"

#include "Core/Search/SearchEngine.h"
#include "Core/Support/FutureContinuation.h"

#include <limits>
#include <memory>
#include <QPromise>

namespace zs {

namespace {

using PagePromise = std::shared_ptr<QPromise<SearchPage>>;

// Shared, because the continuations that settle the promise outlive the function that made it, and
// a QPromise cannot be copied into them.
PagePromise startedPromise()
{
    auto promise = std::make_shared<QPromise<SearchPage>>();
    promise->start();
    return promise;
}

void settle(QPromise<SearchPage>& promise, SearchPage page)
{
    promise.addResult(std::move(page));
    promise.finish();
}

// Ends `promise` as `outcome` ended when that was not with a value; true if so.
template <class T>
bool passOnFailure(QPromise<SearchPage>& promise, const FutureOutcome<T>& outcome)
{
    if (outcome.value)
        return false;
    // Neither a value nor an error is taken as a cancelled source. Cancelling alone does not
    // finish a future, so finish() follows in both cases.
    if (outcome.error)
        promise.setException(outcome.error);
    else
        promise.future().cancel();
    promise.finish();
    return true;
}

QFuture<QList<SearchResult>> noRows()
{
    return QtFuture::makeReadyFuture(QList<SearchResult>{});
}

} // namespace

QFuture<SearchPage> searchFirstPage(SearchEngine& engine, const SearchQuery& query,
                                    QObject* context, std::function<bool()> stillWanted,
                                    qint64 limit)
{
    PagePromise promise = startedPromise();
    QFuture<SearchPage> future = promise->future();
    const bool regex = query.mode.kind == SearchMode::Kind::regex;
    QFuture<QList<SearchResult>> rows =
        query.isEmpty() ? noRows()
        : regex         ? engine.search(query, std::numeric_limits<qint64>::max(), 0)
                        : engine.search(query, limit, 0);

    // A plain pointer: the count is asked for after this function has returned, so the engine must
    // still exist then.
    SearchEngine* const source = &engine;
    whenFinished(rows, context,
                 [promise, source, query, regex, context,
                  stillWanted = std::move(stillWanted)](FutureOutcome<QList<SearchResult>> out) {
                     if (passOnFailure(*promise, out))
                         return;
                     SearchPage page;
                     page.rows = std::move(*out.value);
                     // These rows are already complete, so no count is asked for and hasMore keeps
                     // its default of false.
                     if (regex || query.isEmpty()) {
                         page.total = regex ? static_cast<qint64>(page.rows.size()) : 0;
                         settle(*promise, std::move(page));
                         return;
                     }
                     // Asked only now, since the caller may have moved on while the rows were
                     // being fetched.
                     if (stillWanted && !stillWanted()) {
                         promise->future().cancel();
                         promise->finish();
                         return;
                     }
                     whenFinished(
                         source->searchCount(query), context,
                         [promise, page = std::move(page)](FutureOutcome<qint64> count) mutable {
                             if (passOnFailure(*promise, count))
                                 return;
                             page.total = *count.value;
                             // With 200 rows of 450 another page follows; with 120 of 120 none
                             // does.
                             page.hasMore = static_cast<qint64>(page.rows.size()) < page.total;
                             settle(*promise, std::move(page));
                         });
                 });
    return future;
}

QFuture<SearchPage> searchNextPage(SearchEngine& engine, const SearchQuery& query, qint64 offset,
                                   qint64 loaded, qint64 total, QObject* context, qint64 limit)
{
    PagePromise promise = startedPromise();
    QFuture<SearchPage> future = promise->future();
    QFuture<QList<SearchResult>> rows =
        query.isEmpty() ? noRows() : engine.search(query, limit, offset);
    whenFinished(rows, context, [promise, loaded, total](FutureOutcome<QList<SearchResult>> out) {
        if (passOnFailure(*promise, out))
            return;
        SearchPage page;
        page.rows = std::move(*out.value);
        page.total = total;
        // `loaded` excludes this page: with a total of 450, 200 loaded and 200 new rows give 400,
        // so more follows; 400 loaded and 50 new reach 450 and end the paging.
        page.hasMore = !page.rows.isEmpty() && loaded + page.rows.size() < total;
        settle(*promise, std::move(page));
    });
    return future;
}

} // namespace zs
