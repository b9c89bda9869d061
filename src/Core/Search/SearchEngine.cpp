#include "Core/Search/SearchEngine.h"

#include "Core/Database/DatabaseManager.h"
#include "Core/Search/SearchError.h"
#include "Core/Support/FutureAwait.h"
#include "Core/Support/SerialExecutor.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <QRegularExpression>

namespace zs {

namespace {

// The most matches one regular-expression search returns.
constexpr qsizetype kMaxRegexMatches = 50000;

void appendResults(const QList<FileRecord>& records, QList<SearchResult>& into)
{
    for (const FileRecord& record : records)
        into.append(SearchResult{record});
}

} // namespace

// Held by every job of the engine while it runs; closed when the engine goes, after
// which the jobs still queued do nothing.
struct SearchGate {
    std::mutex mutex;
    bool closed = false;
};

struct SearchEngine::Impl {
    Impl(std::shared_ptr<DatabaseManager> db, std::chrono::milliseconds limit)
        : database(std::move(db)), regexTimeLimit(limit), gate(std::make_shared<SearchGate>())
    {
    }
    ~Impl()
    {
        ++latestSearch; // a running scan stops at its next name
        std::lock_guard lock(gate->mutex);
        gate->closed = true;
    }

    // Runs `job` on the search connection's thread, where the connection's operations
    // run inside it. A job that never runs cancels its future.
    template <class F> auto run(F job) -> QFuture<std::invoke_result_t<F>>
    {
        auto promise = std::make_shared<QPromise<std::invoke_result_t<F>>>();
        auto future = promise->future();
        promise->start();
        database->post([gate = gate, promise, job = std::move(job)]() mutable {
            std::lock_guard lock(gate->mutex);
            if (!gate->closed)
                SerialExecutor::fulfil(*promise, job);
        });
        return future;
    }

    QList<SearchResult> performSearch(const SearchQuery& query, qint64 limit, qint64 offset,
                                      quint64 generation);
    QList<SearchResult> regexSearch(const QString& pattern, quint64 generation);
    bool superseded(quint64 generation) const
    {
        return latestSearch.load(std::memory_order_relaxed) != generation;
    }

    std::shared_ptr<DatabaseManager> database;
    const std::chrono::milliseconds regexTimeLimit;
    // Raised by every search asked for; a running scan that sees it change stops.
    std::atomic<quint64> latestSearch{0};
    std::shared_ptr<SearchGate> gate;
};

SearchEngine::SearchEngine(std::shared_ptr<DatabaseManager> database,
                           std::chrono::milliseconds regexTimeLimit)
    : d(std::make_shared<Impl>(std::move(database), regexTimeLimit))
{
}

SearchEngine::~SearchEngine() = default;

QFuture<QList<SearchResult>> SearchEngine::search(const SearchQuery& query, qint64 limit,
                                                  qint64 offset)
{
    Impl* impl = d.get();
    const quint64 generation = ++impl->latestSearch;
    return impl->run([impl, query, limit, offset, generation] {
        return impl->performSearch(query, limit, offset, generation);
    });
}

QFuture<qint64> SearchEngine::searchCount(const SearchQuery& query)
{
    Impl* impl = d.get();
    // A count belongs to the latest search; a newer one stops it.
    const quint64 generation = impl->latestSearch.load();
    return impl->run([impl, query, generation] {
        try {
            return awaitResult(impl->database->searchCount(
                query, [impl, generation] { return impl->superseded(generation); }));
        } catch (const OperationCancelled&) {
            if (impl->superseded(generation))
                throw SearchError(SearchError::Kind::superseded);
            throw;
        }
    });
}

QList<SearchResult> SearchEngine::Impl::performSearch(const SearchQuery& query, qint64 limit,
                                                      qint64 offset, quint64 generation)
{
    QList<SearchResult> results;
    switch (query.mode.kind) {
    case SearchMode::Kind::fts:
    case SearchMode::Kind::glob:
        // A LIKE or GLOB over every name can run long (a term repeated thousands of
        // times); it stops as the regular expression's scan does.
        try {
            appendResults(
                awaitResult(database->search(
                    query, limit, offset, [this, generation] { return superseded(generation); })),
                results);
        } catch (const OperationCancelled&) {
            if (superseded(generation))
                throw SearchError(SearchError::Kind::superseded);
            throw;
        }
        return results;
    case SearchMode::Kind::empty:
        return results;
    case SearchMode::Kind::regex:
        return regexSearch(query.mode.text, generation);
    }
    return results;
}

// Examines every name in the index, in id order (the table's own order), on every core
// (one compiled expression per thread), and returns the records of the first matches.
// The classes \w, \d, \s and \b take every script's letters, digits and spaces, not
// ASCII alone.
QList<SearchResult> SearchEngine::Impl::regexSearch(const QString& pattern, quint64 generation)
{
    constexpr QRegularExpression::PatternOptions kOptions =
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    const auto deadline = std::chrono::steady_clock::now() + regexTimeLimit;
    if (!QRegularExpression(pattern, kOptions).isValid())
        return {};

    const NameTestFactory makeTest = [this, pattern, generation, deadline]() -> NameTest {
        QRegularExpression expression(pattern, kOptions);
        expression.optimize();
        return [this, expression, generation, deadline](const char* name, qsizetype size) {
            // One name can take long against an expression that backtracks a lot.
            if (superseded(generation))
                throw SearchError(SearchError::Kind::superseded);
            if (std::chrono::steady_clock::now() >= deadline)
                throw SearchError(SearchError::Kind::regexTimedOut);
            const QRegularExpressionMatch match = expression.match(QString::fromUtf8(name, size));
            // The engine gave up on this name (its match or depth limit): whether it
            // matches is unknown, so the list would not be all the matches.
            if (!match.isValid())
                throw SearchError(SearchError::Kind::regexTimedOut);
            return match.hasMatch();
        };
    };
    QList<SearchResult> results;
    appendResults(awaitResult(database->matchingNames(makeTest, kMaxRegexMatches)), results);
    return results;
}

} // namespace zs
