#pragma once

#include "Core/Support/UserDefaults.h"
#include "Services/BookmarkPersistenceService.h"
#include "support/FakeSearchEngine.h"
#include "support/ui/ManualDebounceTimer.h"
#include "support/ui/SearchViewModelHarness.h"
#include "ViewModels/BookmarkViewModel.h"
#include "ViewModels/SearchViewModel.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace zs::test {

// A bookmark view model over the real file service in a temporary data folder, with a
// fixed clock.
struct BookmarkFixture {
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("Zentrova Search"));
    std::shared_ptr<BookmarkPersistenceService> service;
    std::unique_ptr<BookmarkViewModel> vm;

    BookmarkFixture() { reopen(); }

    // A new service and view model over the same folder, as at the next start.
    void reopen()
    {
        vm.reset();
        service = std::make_shared<BookmarkPersistenceService>(folder);
        vm = std::make_unique<BookmarkViewModel>(
            service, [] { return QDateTime(QDate(2026, 12, 19), QTime(9, 30, 0, 250), Qt::UTC); });
    }

    QString path(const QString& name) const { return folder + QLatin1Char('/') + name; }
    QByteArray contents(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList files() const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The category added last.
    QUuid addCategory(const QString& name)
    {
        vm->addCategory(name);
        return vm->categories().constLast().id;
    }
    QUuid addBookmark(const QString& name, const QUuid& category = {}, const QString& query = {},
                      const SearchFilter& filter = {})
    {
        vm->addBookmark(name, query, filter, category);
        return vm->bookmarks().constLast().id;
    }
    QStringList names(const std::optional<QUuid>& category) const
    {
        QStringList out;
        for (const SearchBookmark& b : vm->bookmarks(category))
            out << b.name;
        return out;
    }
    QStringList storedNames() const
    {
        QStringList out;
        for (const SearchBookmark& b : vm->bookmarks())
            out << b.name;
        return out;
    }
};

// A search view model over a fake engine, its own settings file and a manual timer.
using SearchFixture = SearchViewModelHarness;

} // namespace zs::test
