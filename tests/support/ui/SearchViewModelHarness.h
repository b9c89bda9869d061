#pragma once

#include "Core/Support/UserDefaults.h"
#include "support/FakeSearchEngine.h"
#include "support/ui/ManualDebounceTimer.h"
#include "ViewModels/SearchViewModel.h"

#include <memory>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

namespace zs::test {

// A search view model over a fake engine, a debounce fired by hand and a private
// settings file: what the search panel's widgets bind to in tests.
struct SearchViewModelHarness {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
    std::shared_ptr<FakeSearchEngine> engine = std::make_shared<FakeSearchEngine>();
    ManualDebounceTimer* timer = nullptr; // owned by vm
    std::unique_ptr<SearchViewModel> vm;

    SearchViewModelHarness()
    {
        auto debounce = std::make_unique<ManualDebounceTimer>();
        timer = debounce.get();
        vm = std::make_unique<SearchViewModel>(engine, defaults, std::move(debounce));
    }

    // Delivers the answers released so far and what they start.
    static void flush()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    // Fires the pending debounce (if any) and answers the latest search with `rows` and
    // `total` (the count is asked for text and wildcard searches only).
    void answerSearch(const QList<SearchResult>& rows, qint64 total)
    {
        timer->fire();
        flush(); // a sort change starts its search in a later turn
        engine->last().reply(rows);
        flush();
        if (engine->last().isCount) {
            engine->last().reply(total);
            flush();
        }
    }

    // Sets the query and completes its search.
    void completeSearch(const QString& text, const QList<SearchResult>& rows, qint64 total)
    {
        vm->setQueryText(text);
        answerSearch(rows, total);
    }
};

} // namespace zs::test
