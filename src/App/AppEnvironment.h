#pragma once

#include "Core/Index/FileEventStream.h"

#include <memory>
#include <QString>
#include <stdexcept>

class QObject;

namespace zs {

class BookmarkViewModel;
class DatabaseManager;
class IndexController;
class IndexViewModel;
class FileIndexActor;
class IndexStatusStore;
class IndexStore;
class SearchEngine;
class SearchViewModel;
class UserDefaults;

// The program's one object graph, built once at start on the main thread and kept
// until the process ends. It is the only place that picks concrete implementations
// (the inotify stream, the standard user defaults, the index file's place); everything
// below it receives what it needs. Built in dependency order: the user defaults, the
// index status store, the search connection and the search engine, the index
// connection (the two make the index's store) and the index actor, then the view models.
class AppEnvironment {
public:
    struct Options {
        UserDefaults* defaults = nullptr;     // required; must outlive the graph
        QString databasePath;                 // the index file of both connections; required;
                                              // the bookmark files lie beside it
        FileEventStreamFactory streamFactory; // how the index follows changes
    };

    // A connection that could not be opened. what() is the line the program prints
    // before it ends with status 1.
    class StartupError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Builds the graph and installs it as the shared one. A damaged index file is set
    // aside once, with one line on standard error, and a new one is made. Throws
    // StartupError when the data folder cannot be written or a connection cannot be
    // opened: first the search connection ("DatabaseManager init failed: ..."), then the
    // index connection ("Failed to initialize database: ..."). Main thread, after the
    // application object.
    explicit AppEnvironment(Options options);
    // Shuts the index actor down (bounded) and clears the shared graph.
    ~AppEnvironment();
    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    // The running program's graph: the user defaults at their standard place (owned by
    // the graph), the index at its default place, the inotify stream. On a StartupError it
    // prints the error's line on standard error and returns null; the caller then ends
    // with status 1.
    static std::unique_ptr<AppEnvironment> createForProgram();

    // The graph the program built; reading it before it exists is a fault.
    static AppEnvironment& shared();

    UserDefaults& defaults() const { return *m_defaults; }
    IndexStatusStore& indexStatus() const { return *m_indexStatus; }
    // Puts the number of rows the index holds at start into the status (not awaited).
    // The status counts them only when a walk ends; until then an index kept from the
    // last run would pass for one being built for the first time.
    void countIndexAtStart(QObject* context);
    FileIndexActor& fileIndexActor() const { return *m_fileIndexActor; }

    // The search connection: a second connection to the index file, for searches only.
    const std::shared_ptr<DatabaseManager>& database() const { return m_database; }
    const std::shared_ptr<SearchEngine>& searchEngine() const { return m_searchEngine; }
    SearchViewModel& searchViewModel() const { return *m_searchViewModel; }
    IndexViewModel& indexViewModel() const { return *m_indexViewModel; }
    // The rebuilds of the start-up and of the settings: a failed one is tried again.
    IndexController& indexController() const { return *m_indexController; }
    BookmarkViewModel& bookmarkViewModel() const { return *m_bookmarkViewModel; }

private:
    std::unique_ptr<UserDefaults> m_ownedDefaults; // first made, last gone
    UserDefaults* m_defaults;
    std::unique_ptr<IndexStatusStore> m_indexStatus;
    std::shared_ptr<DatabaseManager> m_database;
    std::shared_ptr<SearchEngine> m_searchEngine;
    std::shared_ptr<IndexStore> m_store; // the index connection with the search connection
    std::unique_ptr<FileIndexActor> m_fileIndexActor;
    std::unique_ptr<SearchViewModel> m_searchViewModel;
    std::unique_ptr<IndexController> m_actorController;
    std::unique_ptr<IndexController> m_indexController;
    std::unique_ptr<IndexViewModel> m_indexViewModel;
    std::unique_ptr<BookmarkViewModel> m_bookmarkViewModel;
};

} // namespace zs
