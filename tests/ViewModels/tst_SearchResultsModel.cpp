/*
 * Puts SearchResultsModel on top of a working SearchViewModel whose engine is answered by hand,
 * and checks the model's rows, roles and signals against the results the view model holds.
 * search() takes a whole search through to its end, while answerPage() answers a page that the
 * test has already asked for with loadMore(). A QAbstractItemModelTester watches the model all
 * along and turns a broken model contract into a test failure. While more results can be loaded
 * the model has one extra last row, the sentinel, so rowCount() can be one above resultCount().
 */
#include "support/ui/SearchViewModelHarness.h"
#include "ViewModels/SearchResultsModel.h"
#include "ViewModels/SearchViewModel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zs;
using zs::test::FakeSearchEngine;
using zs::test::makeRows;
using zs::test::ManualDebounceTimer;
using zs::test::SearchViewModelHarness;

class tst_SearchResultsModel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void searchPagesRemovalAndNewSearch();
    void textsAreDecodedOnlyWhenAsked();
    void fetchMoreGoesToTheHandler();
    void updatedResultChangesItsRow();

private:
    static void flush() { SearchViewModelHarness::flush(); }
    void search(const QString& text, const QList<SearchResult>& rows, qint64 total);
    void answerPage(const QList<SearchResult>& rows);
    QList<qint64> modelIds() const;

    std::unique_ptr<SearchViewModelHarness> m_harness;
    // This pointer and m_vm point into the harness and hold nothing themselves, so they are valid
    // only until cleanup() resets it.
    FakeSearchEngine* m_engine = nullptr;
    SearchViewModel* m_vm = nullptr;
    std::unique_ptr<SearchResultsModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void tst_SearchResultsModel::init()
{
    m_harness = std::make_unique<SearchViewModelHarness>();
    m_engine = m_harness->engine.get();
    m_vm = m_harness->vm.get();
    m_model = std::make_unique<SearchResultsModel>(*m_vm);
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void tst_SearchResultsModel::cleanup()
{
    // Taken down in reverse order of dependence: the tester watches the model, and the model
    // refers to the view model inside the harness.
    m_tester.reset();
    m_model.reset();
    m_harness.reset();
}

void tst_SearchResultsModel::search(const QString& text, const QList<SearchResult>& rows,
                                    qint64 total)
{
    m_harness->completeSearch(text, rows, total);
}

void tst_SearchResultsModel::answerPage(const QList<SearchResult>& rows)
{
    // The last call must be a page of rows, since a count would have to be answered with a number.
    // A failed check leaves this helper only, and the calling test runs on.
    QVERIFY(!m_engine->last().isCount);
    m_engine->last().reply(rows);
    flush();
}

QList<qint64> tst_SearchResultsModel::modelIds() const
{
    QList<qint64> ids;
    // resultCount() leaves out the sentinel, which stands for no result and would add a false id.
    for (qsizetype row = 0; row < m_model->resultCount(); ++row)
        ids << m_model->index(int(row)).data(SearchResultsModel::IdRole).toLongLong();
    return ids;
}

void tst_SearchResultsModel::searchPagesRemovalAndNewSearch()
{
    QSignalSpy resets(m_model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    // The tester itself calls fetchMore() after changes; the pages here are loaded
    // when the test says so.
    int fetchRequests = 0;
    m_model->setFetchMoreHandler([&] { ++fetchRequests; });

    search(QStringLiteral("row"), makeRows(1, 200), 450);
    QCOMPARE(resets.size(), 1);
    // 200 rows and the sentinel, since there is more.
    QCOMPARE(m_model->rowCount(), 201);
    QVERIFY(m_model->index(200).data(SearchResultsModel::SentinelRole).toBool());
    QVERIFY(m_model->canFetchMore({}));

    // First further page: the sentinel shows loading, then 200 rows go in before it.
    inserted.clear();
    m_model->fetchMore({});
    // The exact number is left open because the tester's own calls are counted here too.
    QVERIFY(fetchRequests > 0);
    m_vm->loadMore();
    QVERIFY(m_model->index(200).data(SearchResultsModel::LoadingRole).toBool());
    // A page is under way, so the model refuses another although the sentinel is still there.
    QVERIFY(!m_model->canFetchMore({}));
    answerPage(makeRows(201, 200));
    QCOMPARE(m_model->rowCount(), 401);
    QCOMPARE(inserted.size(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row: 200 rows land at 200 to
    // 399 and push the sentinel from 200 to 400.
    QCOMPARE(inserted.at(0).at(1).toInt(), 200);
    QCOMPARE(inserted.at(0).at(2).toInt(), 399);
    QVERIFY(!m_vm->isLoadingMore());
    QVERIFY(!m_model->index(400).data(SearchResultsModel::LoadingRole).toBool());

    // Second page reaches the total: the sentinel goes.
    m_vm->loadMore();
    answerPage(makeRows(401, 50));
    QCOMPARE(m_model->rowCount(), 450);
    QVERIFY(!m_model->hasSentinel());
    QVERIFY(!m_model->canFetchMore({}));
    // Still the one reset of the first search: both pages came in as insertions, which lets a view
    // keep its place.
    QCOMPARE(resets.size(), 1);

    // A removal of two runs and a single row: three ranged removals, the rest in order.
    removed.clear();
    // Ids are one above their rows here, so 1, 2 and 3 are the adjacent rows 0 to 2 and go in one
    // removal, while 250 and 450 take one each. That leaves 450 - 5 = 445 rows.
    QSet<qint64> gone{1, 2, 3, 250, 450};
    m_vm->removeResults(gone);
    QCOMPARE(removed.size(), 3);
    QCOMPARE(m_model->rowCount(), 445);
    QList<qint64> expected;
    for (qint64 id = 1; id <= 450; ++id) {
        if (!gone.contains(id))
            expected << id;
    }
    QCOMPARE(modelIds(), expected);
    QCOMPARE(m_model->resultCount(), m_vm->results().size());

    // A new search resets to its own rows.
    search(QStringLiteral("other"), makeRows(1000, 5), 5);
    QCOMPARE(resets.size(), 2);
    QCOMPARE(modelIds(), (QList<qint64>{1000, 1001, 1002, 1003, 1004}));
    QVERIFY(!m_model->hasSentinel());

    // Clearing the text empties it.
    m_vm->setQueryText(QString());
    QCOMPARE(m_model->rowCount(), 0);
}

void tst_SearchResultsModel::textsAreDecodedOnlyWhenAsked()
{
    QList<SearchResult> rows = makeRows(1, 3);
    rows[0].record.name = "计划书.pdf";
    rows[0].record.path = "/home/u/文档/计划书.pdf";
    rows[0].record.size = 1234;
    // A lone byte E9 is not valid UTF-8, so this name cannot be decoded without loss.
    rows[1].record.name = "caf\xe9.txt";
    rows[1].record.path = "/home/u/caf\xe9.txt";
    rows[2].record.name = "photos.jpg";
    rows[2].record.path = "/photos.jpg";
    rows[2].record.kind = FileKind::directory;
    search(QStringLiteral("x"), rows, 3);

    const QModelIndex first = m_model->index(0);
    QCOMPARE(first.data().toString(), QStringLiteral("计划书.pdf"));
    QCOMPARE(first.data(SearchResultsModel::FolderRole).toString(), QStringLiteral("/home/u/文档"));
    // The expected text is built with the same QLocale call, so the check holds whatever locale
    // the machine uses.
    QCOMPARE(first.data(SearchResultsModel::SizeTextRole).toString(),
             QLocale().formattedDataSize(1234, 1, QLocale::DataSizeSIFormat));
    const QString spoken = first.data(Qt::AccessibleTextRole).toString();
    // Only the name and the folder are pinned down; the message prints the whole text if they do
    // not match.
    QVERIFY2(spoken.startsWith(QStringLiteral("计划书.pdf, /home/u/文档, ")), qPrintable(spoken));
    QCOMPARE(first.data(SearchResultsModel::CategoryRole).toInt(), int(FileTypeCategory::document));

    // Shown lossily, kept as bytes.
    const QModelIndex second = m_model->index(1);
    QCOMPARE(second.data().toString(), QStringLiteral("caf\uFFFD.txt"));
    QCOMPARE(second.data(SearchResultsModel::ResultRole).value<SearchResult>().record.name,
             QByteArray("caf\xe9.txt"));

    // A folder with an extension is a folder, and has no size; under the root, "/".
    const QModelIndex third = m_model->index(2);
    QCOMPARE(third.data(SearchResultsModel::SizeTextRole).toString(), QStringLiteral("—"));
    QCOMPARE(third.data(SearchResultsModel::FolderRole).toString(), QStringLiteral("/"));
    QCOMPARE(third.data(SearchResultsModel::CategoryRole).toInt(), int(FileTypeCategory::folder));
}

void tst_SearchResultsModel::fetchMoreGoesToTheHandler()
{
    int asked = 0;
    m_model->setFetchMoreHandler([&] {
        ++asked;
        m_vm->loadMore();
    });
    search(QStringLiteral("row"), makeRows(1, 200), 300);
    const auto calls = m_engine->calls.size();
    m_model->fetchMore({});
    m_model->fetchMore({}); // refused: a page is loading
    // The model turns the second request away itself, so the handler is not even called.
    QCOMPARE(asked, 1);
    QCOMPARE(m_engine->calls.size(), calls + 1);
    m_engine->last().fail(QStringLiteral("disk"));
    flush();
    // A failed page stops paging until the next search: nothing more to fetch.
    QVERIFY(!m_model->canFetchMore({}));
    m_model->fetchMore({});
    QCOMPARE(asked, 1);
}

void tst_SearchResultsModel::updatedResultChangesItsRow()
{
    search(QStringLiteral("row"), makeRows(1, 3), 3);
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    // The copy keeps its id, and that is what ties the changed record to row 1.
    SearchResult renamed = m_vm->results().at(1);
    renamed.record.name = "new.txt";
    renamed.record.path = "/home/u/new.txt";
    QVERIFY(m_vm->updateResult(renamed));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(m_model->index(1).data().toString(), QStringLiteral("new.txt"));
    // No row has id 99, so the update is refused and reported with false.
    SearchResult unknown;
    unknown.record.id = 99;
    QVERIFY(!m_vm->updateResult(unknown));
}

QTEST_GUILESS_MAIN(tst_SearchResultsModel)
#include "tst_SearchResultsModel.moc"
