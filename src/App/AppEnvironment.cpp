#include "App/AppEnvironment.h"

#include "Core/Database/DatabaseError.h"
#include "Core/Database/DatabaseManager.h"
#include "Core/Database/IndexFileCheck.h"
#include "Core/Database/IndexStore.h"
#include "Core/Index/FileIndexActor.h"
#include "Core/Index/IndexStatus.h"
#include "Core/Search/SearchEngine.h"
#include "Core/Support/ErrorDescription.h"
#include "Core/Support/FutureContinuation.h"
#include "Core/Support/UserDefaults.h"
#include "Platform/InotifyEventStream.h"
#include "Services/BookmarkPersistenceService.h"
#include "ViewModels/BookmarkViewModel.h"
#include "ViewModels/DebounceTimer.h"
#include "ViewModels/IndexController.h"
#include "ViewModels/IndexViewModel.h"
#include "ViewModels/RetryingIndexController.h"
#include "ViewModels/SearchViewModel.h"

#include <atomic>
#include <cstdio>
#include <optional>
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

// Moves a damaged index out of the way, once, and says so in one line; a new index is
// then made in its place and filled by the start-up's rebuild.
void setAsideDamagedIndex(const QString& path, const QString& reason)
{
    const QString target = IndexFileCheck::setAside(path);
    if (target.isEmpty())
        throw AppEnvironment::StartupError(
            QStringLiteral("DatabaseManager init failed: the index file %1 is damaged (%2) "
                           "and cannot be moved aside; remove it to build a new index")
                .arg(path, reason)
                .toStdString());
    const QString line = QStringLiteral("The index file %1 is damaged (%2): it is set aside as "
                                        "%3 and a new index is built.\n")
                             .arg(path, reason, target);
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

// The first connection, after the checks of the file: a file that SQLite still finds
// damaged while setting it up is set aside too, if the check had not done so already.
std::shared_ptr<DatabaseManager> openFirstConnection(const QString& path)
{
    const char* const prefix = "DatabaseManager init failed: ";
    if (const std::optional<QString> line = IndexFileCheck::unwritableFolder(path))
        throw AppEnvironment::StartupError(prefix + line->toStdString());
    bool setAside = false;
    if (const std::optional<QString> reason = IndexFileCheck::damage(path)) {
        setAsideDamagedIndex(path, *reason);
        setAside = true;
    }
    if (!setAside) {
        try {
            return std::make_shared<DatabaseManager>(path);
        } catch (const DatabaseError& error) {
            if (!IndexFileCheck::isDamageCode(error.code()))
                throw AppEnvironment::StartupError(
                    prefix + diagnosticText(std::current_exception()).toStdString());
            setAsideDamagedIndex(path, error.description());
        } catch (...) {
            throw AppEnvironment::StartupError(
                prefix + diagnosticText(std::current_exception()).toStdString());
        }
    }
    return openConnection(path, prefix);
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

    // The search connection is opened first: the checks of the file go with it.
    m_database = openFirstConnection(options.databasePath);
    m_searchEngine = std::make_shared<SearchEngine>(m_database);
    m_store = std::make_shared<IndexStore>(
        openConnection(options.databasePath, "Failed to initialize database: "), m_database);

    FileIndexActor::Options index;
    index.store = m_store;
    index.defaults = m_defaults;
    index.status = m_indexStatus.get();
    index.streamFactory = std::move(options.streamFactory);
    m_fileIndexActor = std::make_unique<FileIndexActor>(std::move(index));

    m_searchViewModel = std::make_unique<SearchViewModel>(m_searchEngine, *m_defaults,
                                                          DebounceTimer::createSystemTimer());
    m_actorController = std::make_unique<FileIndexActorController>(*m_fileIndexActor);
    m_indexController = std::make_unique<RetryingIndexController>(
        *m_actorController, *m_indexStatus, DebounceTimer::createSystemTimer());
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

void AppEnvironment::countIndexAtStart(QObject* context)
{
    whenFinished(m_fileIndexActor->sharedDatabase().totalFileCount(), context,
                 [status = m_indexStatus.get()](FutureOutcome<qint64> count) {
                     if (!count.value || *count.value == 0)
                         return;
                     status->write([&](IndexStatus& s) {
                         if (s.totalFiles == 0)
                             s.totalFiles = *count.value;
                     });
                 });
}

} // namespace zs
