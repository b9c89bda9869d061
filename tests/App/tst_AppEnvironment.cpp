/*
 * Builds the whole application graph over a temporary folder and checks its start-up with real
 * database files and a fake source of file events. init() lays out fresh settings and a small tree
 * to index, build() makes the environment from them, and runIndexStartup() then fills or keeps the
 * index through the actor. Tests wait on the returned future with the event loop running and look
 * at the outcome through the environment's accessors or through a separate SqliteProbe on the
 * file. The environment borrows m_defaults, so each test lets it end before the next init()
 * replaces them.
 */
#include "App/AppEnvironment.h"
#include "Core/Database/DatabaseManager.h"
#include "Core/Index/FileIndexActor.h"
#include "Core/Index/IndexStatus.h"
#include "Core/Search/SearchEngine.h"
#include "Core/Support/UserDefaults.h"
#include "support/DatabaseTestSupport.h"
#include "support/FakeFileEventStream.h"
#include "support/StreamCapture.h"
#include "support/TestSupport.h"
#include "ViewModels/SearchViewModel.h"

#include <memory>
#include <QTemporaryDir>
#include <QTest>

using namespace zs;

class tst_AppEnvironment : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<test::FakeFileEventSource> m_source;

    // The data folder is not made by init(), so building the environment has to create it along
    // with the file.
    QString dbPath() const { return m_tmp->filePath(QStringLiteral("data/index.sqlite")); }
    QString root() const { return m_tmp->filePath(QStringLiteral("root")); }

    std::unique_ptr<AppEnvironment> build(const QString& databasePath)
    {
        AppEnvironment::Options options;
        options.defaults = m_defaults.get();
        options.databasePath = databasePath;
        options.streamFactory = m_source->factory();
        return std::make_unique<AppEnvironment>(std::move(options));
    }

    // Limits the walk to the test's own tree and clears the excluded paths, so that no default
    // entry can hide files in the temporary folder.
    IndexConfiguration config() const
    {
        IndexConfiguration c = IndexConfiguration::defaultConfiguration();
        c.includedPaths = {root()};
        c.excludedPaths = {};
        return c;
    }

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_source = std::make_unique<test::FakeFileEventSource>();
        QVERIFY(m_tmp->isValid());
        m_defaults =
            std::make_unique<UserDefaults>(m_tmp->filePath(QStringLiteral("settings.ini")));
        QVERIFY(test::writeFile(root() + QStringLiteral("/notes/report.txt"), "x"));
    }

    // The accessors read the one graph, and the view model is built over its defaults.
    void sharedAccessorsReadTheGraph()
    {
        // Stored before build(), so the value can reach the view model only through the defaults
        // handed in.
        m_defaults->setStringList(SearchViewModel::recentSearchesKey(), {QStringLiteral("older")});
        const auto env = build(dbPath());
        QCOMPARE(&AppEnvironment::shared(), env.get());
        QCOMPARE(env->indexStatus().thread(), QThread::currentThread());
        QCOMPARE(env->database()->databasePath(), dbPath());
        QCOMPARE(env->fileIndexActor().sharedDatabase().databasePath(), dbPath());
        // Two connections to one file.
        QVERIFY(env->database().get() != &env->fileIndexActor().sharedDatabase());
        QCOMPARE(env->searchViewModel().recentSearches(), QStringList{QStringLiteral("older")});
    }

    // First start on no file: the search connection makes it, the start-up rebuilds
    // through the actor, and the panel's view model finds what the walk stored.
    void firstStartFillsTheIndexAndSearchesFindIt()
    {
        QVERIFY(!QFile::exists(dbPath()));
        const auto env = build(dbPath());
        QVERIFY(QFile::exists(dbPath()));
        // Collects each state as it is announced, since indexing is a passing state that the final
        // value may no longer show.
        QList<IndexStatus::State> states;
        connect(&env->indexStatus(), &IndexStatusStore::changed, this,
                [&](const IndexStatus& s) { states.append(s.state); });

        QFuture<void> startup = runIndexStartup(env->fileIndexActor(), config(), this);
        // The wait keeps the event loop running, so work that the start-up posts to this thread
        // can go on.
        QTRY_VERIFY_WITH_TIMEOUT(startup.isFinished(), 30000);
        // Delivers status changes that may still be queued when the future finishes, before the
        // list is read.
        QCoreApplication::processEvents();
        QVERIFY(states.contains(IndexStatus::State::indexing));
        QVERIFY(env->indexStatus().value().lastIndexDate.has_value());
        QVERIFY(!m_source->made().isEmpty()); // monitoring runs over the stream given

        SearchViewModel& search = env->searchViewModel();
        search.setQueryText(QStringLiteral("report"));
        search.performSearch();
        // The search finishes later than the call, so the results are read only once isSearching()
        // is false.
        QTRY_VERIFY_WITH_TIMEOUT(!search.isSearching(), 10000);
        QCOMPARE(search.results().size(), 1);
        QCOMPARE(search.results().first().record.name, QByteArray("report.txt"));
    }

    // A second start over the filled index rebuilds nothing: a rebuild would store
    // every row again under new ids.
    void filledIndexIsNotRebuilt()
    {
        QByteArray idBefore;
        {
            // The inner scope ends the first environment before the second is built over the same
            // file.
            const auto env = build(dbPath());
            QFuture<void> startup = runIndexStartup(env->fileIndexActor(), config(), this);
            QTRY_VERIFY_WITH_TIMEOUT(startup.isFinished(), 30000);
            idBefore =
                test::SqliteProbe(dbPath()).value("SELECT id FROM files WHERE name = 'report.txt'");
        }
        // Without this check, two empty answers would compare equal below and the test would pass
        // with no row at all.
        QVERIFY(!idBefore.isEmpty());
        const auto env = build(dbPath());
        QFuture<void> startup = runIndexStartup(env->fileIndexActor(), config(), this);
        QTRY_VERIFY_WITH_TIMEOUT(startup.isFinished(), 30000);
        QCoreApplication::processEvents();
        QCOMPARE(
            test::SqliteProbe(dbPath()).value("SELECT id FROM files WHERE name = 'report.txt'"),
            idBefore);
    }

    // A search connection that cannot be opened is reported with its line, and no graph
    // is left installed.
    void unopenableIndexIsAStartupError()
    {
        // A plain file stands where the index's folder would have to be, so the path cannot be
        // opened whatever rights the user has.
        QVERIFY(test::writeFile(m_tmp->filePath(QStringLiteral("blocker")), "a file"));
        const QString path = m_tmp->filePath(QStringLiteral("blocker/index.sqlite"));
        try {
            // Should this return normally, the temporary environment is destroyed at once and
            // QFAIL reports the missing exception.
            build(path);
            QFAIL("the graph was built over a folder that cannot exist");
        } catch (const AppEnvironment::StartupError& error) {
            QVERIFY2(QByteArray(error.what()).startsWith("DatabaseManager init failed: "),
                     error.what());
            // The prefix is 29 characters long, so more than 30 means that a reason of at least
            // two characters follows it.
            QVERIFY(QByteArray(error.what()).size() > 30);
        }
    }

    // A damaged index is set aside once, with one line, and a new one is built in its
    // place; the settings and the bookmark files beside it stay as they were.
    void damagedIndexIsSetAsideAndRebuilt_data()
    {
        QTest::addColumn<int>("keptBytes"); // of the sound file; -1: replaced by text
        // -2 is a marker, not a byte count: the size is unknown when the rows are made, so the
        // test works out soundSize / 2 itself.
        QTest::newRow("cut to half") << -2;
        QTest::newRow("cut to its first page") << 4096;
        QTest::newRow("not a database") << -1;
    }
    void damagedIndexIsSetAsideAndRebuilt()
    {
        QFETCH(int, keptBytes);
        // Spreads the files over folders d0 to d6; file-299 lands in d5, since 299 % 7 is 5.
        for (int i = 0; i < 300; ++i)
            QVERIFY(test::writeFile(root() + QStringLiteral("/d%1/file-%2.txt").arg(i % 7).arg(i)));
        {
            // Ends with the scope, so its connections are closed before the file is damaged.
            const auto env = build(dbPath());
            QFuture<void> startup = runIndexStartup(env->fileIndexActor(), config(), this);
            QTRY_VERIFY_WITH_TIMEOUT(startup.isFinished(), 30000);
        }
        // With no write-ahead log left over, all content is in the main file, and cutting that
        // file really loses data.
        QVERIFY(!QFile::exists(dbPath() + "-wal"));
        QFile index(dbPath());
        const qint64 soundSize = index.size();
        // More than 32768 bytes, so both cuts remove pages: half leaves over 16384 bytes, the
        // other exactly 4096.
        QVERIFY(soundSize > 8 * 4096);
        if (keptBytes == -1) {
            QVERIFY(test::writeFile(dbPath(), "these are not the pages of an index"));
        } else {
            QVERIFY(index.resize(keptBytes == -2 ? soundSize / 2 : keptBytes));
        }
        // Taken before the rebuild, to prove later that the file set aside holds the damaged bytes
        // unchanged.
        const QByteArray damaged = [&] {
            QFile f(dbPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const QString folder = QFileInfo(dbPath()).absolutePath();
        QVERIFY(test::writeFile(folder + "/bookmarks.json", "[]"));
        QVERIFY(test::writeFile(folder + "/categories.json", "[]"));
        m_defaults->setStringList(SearchViewModel::recentSearchesKey(), {QStringLiteral("kept")});

        // Starts just before build() and ends with finish(), so only what the build writes to
        // stderr is counted.
        test::StreamCapture err(stderr);
        // Declared outside the try block because the start-up below still needs it.
        std::unique_ptr<AppEnvironment> env;
        try {
            env = build(dbPath());
        } catch (const AppEnvironment::StartupError& error) {
            QFAIL(error.what());
        }
        const QList<QByteArray> lines = err.finish().trimmed().split('\n');
        // Empty output also splits into one entry; the check of the words that follows is what
        // rules that out.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains("is damaged") && lines[0].contains("set aside as"),
                 lines[0].constData());
        // The ending after "bad-" is left open here; the reported line must name the very file
        // that is found.
        const QStringList aside =
            QDir(folder).entryList({QStringLiteral("index.sqlite.bad-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY(lines[0].contains(QFile::encodeName(aside[0])));
        QFile kept(folder + "/" + aside[0]);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);

        QFuture<void> startup = runIndexStartup(env->fileIndexActor(), config(), this);
        QTRY_VERIFY_WITH_TIMEOUT(startup.isFinished(), 30000);
        // The pattern leaves out notes/report.txt, which init() also put in the tree, so the count
        // is 300 and not 301.
        QCOMPARE(test::SqliteProbe(dbPath()).value("SELECT count(*) FROM files WHERE name LIKE "
                                                   "'file-%'"),
                 QByteArray("300"));
        // entryList() sorts by name by default, so the expected names stand in alphabetical order.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files),
                 (QStringList{"bookmarks.json", "categories.json"}));
        for (const char* name : {"/bookmarks.json", "/categories.json"}) {
            QFile f(folder + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("[]"));
        }
        // The optional tells a missing key from a stored empty list.
        QCOMPARE(env->defaults().stringList(SearchViewModel::recentSearchesKey()),
                 std::optional<QStringList>(QStringList{QStringLiteral("kept")}));
    }

    void requiredOptionsAreChecked()
    {
        AppEnvironment::Options options;
        options.databasePath = dbPath();
        // Only the database path is set, with neither defaults nor a stream factory, and the
        // constructor must refuse that by throwing.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, AppEnvironment{options});
        FileIndexActor::Options index;
        // Likewise for the actor: a store alone is not enough.
        index.store = std::make_shared<IndexStore>(dbPath());
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, FileIndexActor{std::move(index)});
    }
};

QTEST_GUILESS_MAIN(tst_AppEnvironment)
#include "tst_AppEnvironment.moc"
