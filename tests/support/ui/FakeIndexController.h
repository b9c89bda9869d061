#pragma once

#include "ViewModels/IndexController.h"

#include <memory>
#include <QList>
#include <QPromise>
#include <stdexcept>

namespace zs::test {

// An index that does nothing until the test ends its rebuilds: every rebuildIndex() is
// recorded with its configuration and stays running until succeed() or fail().
class FakeIndexController : public IndexController {
public:
    struct Rebuild {
        IndexConfiguration config;
        std::shared_ptr<QPromise<void>> promise;
    };

    QFuture<void> rebuildIndex(const IndexConfiguration& config) override
    {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        rebuilds.append({config, promise});
        return promise->future();
    }

    QFuture<void> startMonitoring(const IndexConfiguration& config) override
    {
        monitored.append(config);
        QPromise<void> promise;
        promise.start();
        promise.finish();
        return promise.future();
    }

    // Ends rebuild `index` normally: it succeeded, or a newer rebuild replaced it.
    void succeed(qsizetype index = 0) { rebuilds[index].promise->finish(); }
    // Ends rebuild `index` with an error whose text users see is `message`.
    void fail(const QString& message, qsizetype index = 0)
    {
        auto& promise = *rebuilds[index].promise;
        promise.setException(std::make_exception_ptr(std::runtime_error(message.toStdString())));
        promise.finish();
    }

    QList<Rebuild> rebuilds;
    QList<IndexConfiguration> monitored;
};

} // namespace zs::test
