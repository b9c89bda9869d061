/*
 * Answers searches and counts only when the test says so. Each request appends a `Call` holding a
 * started promise and hands the matching future to the code under test; the test later settles
 * that promise through `reply` or `fail`. Calls stay in the list in the order made, so answers can
 * be given late or out of order.
 */
#pragma once

#include "Core/Search/SearchEngine.h"

#include <memory>
#include <QPromise>
#include <stdexcept>
#include <string>

namespace zs::test {

// Rows with ids first, first + 1, ... and names "row<id>".
inline QList<SearchResult> makeRows(qint64 first, qint64 count)
{
    // `makeRows(5, 3)` gives row5, row6 and row7; a count of zero or less gives an empty list.
    QList<SearchResult> rows;
    for (qint64 id = first; id < first + count; ++id) {
        SearchResult r;
        r.record.id = id;
        r.record.name = "row" + QByteArray::number(id);
        r.record.path = "/home/u/" + r.record.name;
        rows.append(r);
    }
    return rows;
}

// An engine whose every answer stays pending until the test releases it, in any
// order: each call is recorded with a promise the test fulfils or fails.
class FakeSearchEngine final : public SearchEngine {
public:
    // Just one of the two promises is set, as `isCount` tells. The `reply` overload must match it,
    // since the other pointer is null.
    struct Call {
        bool isCount = false;
        SearchQuery query;
        qint64 limit = 0;
        qint64 offset = 0;
        // A QPromise can be moved but not copied; sharing it lets calls be copied while every copy
        // settles the same future.
        std::shared_ptr<QPromise<QList<SearchResult>>> rows;
        std::shared_ptr<QPromise<qint64>> count;

        void reply(const QList<SearchResult>& result) const { settle(*rows, result); }
        void reply(qint64 total) const { settle(*count, total); }
        // Fails the call with an error whose description is `message`.
        void fail(const QString& message) const
        {
            const auto error = std::make_exception_ptr(std::runtime_error(message.toStdString()));
            if (isCount)
                failWith(*count, error);
            else
                failWith(*rows, error);
        }

    private:
        // Waiters wake on `finish`, not on the result alone, so both belong together and a call is
        // settled once.
        template <class T> static void settle(QPromise<T>& promise, const T& value)
        {
            promise.addResult(value);
            promise.finish();
        }
        template <class T>
        static void failWith(QPromise<T>& promise, const std::exception_ptr& error)
        {
            promise.setException(error);
            promise.finish();
        }
    };

    QFuture<QList<SearchResult>> search(const SearchQuery& query, qint64 limit,
                                        qint64 offset) override
    {
        Call call{false,  query, limit, offset, std::make_shared<QPromise<QList<SearchResult>>>(),
                  nullptr};
        call.rows->start();
        calls.append(call);
        return call.rows->future();
    }

    QFuture<qint64> searchCount(const SearchQuery& query) override
    {
        Call call{true, query, 0, 0, nullptr, std::make_shared<QPromise<qint64>>()};
        call.count->start();
        calls.append(call);
        return call.count->future();
    }

    // Needs at least one recorded call. The reference points into the list, so take a copy if
    // another request may arrive before it is used.
    const Call& last() const { return calls.last(); }

    QList<Call> calls;
};

} // namespace zs::test
