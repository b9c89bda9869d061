#include "App/AppEnvironment.h"

#include "Core/Database/DatabaseManager.h"
#include "Core/Index/FileIndexActor.h"
#include "Core/Index/IndexStatus.h"
#include "Core/Search/SearchEngine.h"
#include "Core/Support/ErrorDescription.h"
#include "Core/Support/UserDefaults.h"
#include "Platform/InotifyEventStream.h"
#include "Services/BookmarkPersistenceService.h"
#include "ViewModels/BookmarkViewModel.h"
#include "ViewModels/DebounceTimer.h"
#include "ViewModels/IndexController.h"
#include "ViewModels/IndexViewModel.h"
#include "ViewModels/SearchViewModel.h"

#include <atomic>
#include <cstdio>
#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

namespace zs {

namespace {

std::atomic<AppEnvironment*> g_shared = nullptr;

// Opens a connection to `path`, or throws StartupError with `prefix` and the error's
// diagnostic text.
std::shared_ptr<DatabaseManager> openConnection(const QString& path, const char* prefix)
{
    try {
        return std::make_shared<DatabaseManager>(path);
    } catch (...) {
        const QString line = QString::fromUtf8(prefix) + diagnosticText(std::current_exception());
        throw AppEnvironment::StartupError(line.toStdString());
    }
}

} // namespace

AppEnvironment::AppEnvironment(Options options) : m_defaults(options.defaults)
{
    if (!m_defaults || options.databasePath.isEmpty())
        throw std::invalid_argument("AppEnvironment needs user defaults and a database path");
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());

    // Made here, so it lives on the main thread: workers post their writes to it.
    m_indexStatus = std::make_unique<IndexStatusStore>();
    m_indexStatus->keepLastIndexDate(*m_defaults);

    m_database = openConnection(options.databasePath, "DatabaseManager init failed: ");
    m_searchEngine = std::make_shared<SearchEngine>(m_database);

    FileIndexActor::Options index;
    index.database = openConnection(options.databasePath, "Failed to initialize database: ");
    index.defaults = m_defaults;
    index.status = m_indexStatus.get();
    index.streamFactory = std::move(options.streamFactory);
    m_fileIndexActor = std::make_unique<FileIndexActor>(std::move(index));

    m_searchViewModel = std::make_unique<SearchViewModel>(m_searchEngine, *m_defaults,
                                                          DebounceTimer::createSystemTimer());
    m_indexController = std::make_unique<FileIndexActorController>(*m_fileIndexActor);
    m_indexViewModel = std::make_unique<IndexViewModel>(*m_indexController, *m_defaults);
    // Both bookmark files are read now, from the folder that holds the index.
    m_bookmarkViewModel =
        std::make_unique<BookmarkViewModel>(std::make_shared<BookmarkPersistenceService>(
            QFileInfo(options.databasePath).absolutePath()));

    g_shared.store(this);
}

AppEnvironment::~AppEnvironment()
{
    AppEnvironment* self = this;
    g_shared.compare_exchange_strong(self, nullptr);
    m_fileIndexActor->shutdown();
}

std::unique_ptr<AppEnvironment> AppEnvironment::createForProgram()
{
    // Without a home folder Qt falls back to "/": the settings and the index would land
    // at the top of the file system and the default configuration would index all of it.
    if (qEnvironmentVariableIsEmpty("HOME")) {
        std::fprintf(stderr, "DatabaseManager init failed: HOME is not set, so there is no "
                             "home folder to index and to keep the index and settings in\n");
        std::fflush(stderr);
        return nullptr;
    }
    auto defaults = std::make_unique<UserDefaults>(UserDefaults::standardFileName());
    Options options;
    options.defaults = defaults.get();
    options.databasePath = DatabaseManager::defaultDatabasePath();
    options.streamFactory = inotifyFileEventStreamFactory();
    try {
        auto environment = std::make_unique<AppEnvironment>(std::move(options));
        environment->m_ownedDefaults = std::move(defaults);
        return environment;
    } catch (const StartupError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        std::fflush(stderr);
        return nullptr;
    }
}

AppEnvironment& AppEnvironment::shared()
{
    AppEnvironment* const environment = g_shared.load();
    Q_ASSERT_X(environment, "AppEnvironment::shared", "read before the program built it");
    return *environment;
}

} // namespace zs
