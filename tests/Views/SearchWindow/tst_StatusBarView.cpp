/*
 * Checks the text, spinner, icons and sort button that a StatusBarView shows for combinations of
 * search state and index state. Each test builds a SearchViewModelHarness and an IndexStatusStore,
 * puts a bar over both, and reads the bar back right after driving them. The harness plays
 * completed, running and failed searches, while store.write sets the index side. Where a test uses
 * both, the search comes first and the index write after it. The expected numbers rest on the
 * default locale, which is set once before the tests.
 */
#include "Core/Index/IndexStatus.h"
#include "support/ui/SearchViewModelHarness.h"
#include "Views/Common/Icons.h"
#include "Views/SearchWindow/BusySpinner.h"
#include "Views/SearchWindow/StatusBarView.h"

#include <QMenu>
#include <QTest>
#include <QToolButton>

using namespace zs;
using zs::test::makeRows;
using zs::test::SearchViewModelHarness;

class tst_StatusBarView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The sort menu test recognises the current field by a non-null icon, so icon lookup is
        // set up before a bar is built.
        installIconThemeFallback();
        // German groups thousands with dots, which tells grouped from plain digits and
        // from the C locale's commas at a glance.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // Together the rows fix which message wins: a failed search, then a running one, then
    // indexing, then the result count, and last the idle line with the file total.
    void messageForEachState_data()
    {
        QTest::addColumn<qint64>("results"); // a completed search with this total; 0: none
        QTest::addColumn<bool>("searching"); // then a search left running
        QTest::addColumn<bool>("failed");    // then a search that failed
        QTest::addColumn<int>("indexState");
        QTest::addColumn<qint64>("totalFiles");
        QTest::addColumn<qint64>("processed");
        QTest::addColumn<QString>("text"); // empty: the view model's error message
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<bool>("sortMenu");
        using S = IndexStatus::State;
        // With no results and no indexed files there is nothing to count, so the line falls back
        // to plain readiness.
        QTest::newRow("ready") << qint64(0) << false << false << int(S::idle) << qint64(0)
                               << qint64(0) << QStringLiteral("准备就绪") << false << false;
        QTest::newRow("indexed, grouped")
            << qint64(0) << false << false << int(S::idle) << qint64(1234567) << qint64(0)
            << QStringLiteral("已索引 1.234.567 个文件") << false << false;
        // Neither paused nor error has a message of its own here. Both show totalFiles, 80, and
        // ignore the 5 in processed.
        QTest::newRow("paused falls through")
            << qint64(0) << false << false << int(S::paused) << qint64(80) << qint64(5)
            << QStringLiteral("已索引 80 个文件") << false << false;
        QTest::newRow("index error falls through")
            << qint64(0) << false << false << int(S::error) << qint64(80) << qint64(5)
            << QStringLiteral("已索引 80 个文件") << false << false;
        // The result count wins over the 999999 indexed files, and having results is what brings
        // up the sort button.
        QTest::newRow("results, grouped")
            << qint64(12345) << false << false << int(S::idle) << qint64(999999) << qint64(0)
            << QStringLiteral("共找到 12.345 个结果") << false << true;
        QTest::newRow("one result")
            << qint64(1) << false << false << int(S::idle) << qint64(0) << qint64(0)
            << QStringLiteral("共找到 1 个结果") << false << true;
        // The running count is processed and stays ungrouped, 1234567 and not 1.234.567, unlike
        // the finished totals. The 250 results lose the text but keep their sort button.
        QTest::newRow("indexing wins over results, plain digits")
            << qint64(250) << false << false << int(S::indexing) << qint64(5000) << qint64(1234567)
            << QStringLiteral("正在建立索引... 1234567 个文件") << true << true;
        // A new search hides neither the old results nor their sort button, and its text also wins
        // over the indexing count of 7.
        QTest::newRow("searching keeps the old results' menu")
            << qint64(250) << true << false << int(S::indexing) << qint64(0) << qint64(7)
            << QStringLiteral("搜索中...") << true << true;
        QTest::newRow("searching, nothing before")
            << qint64(0) << true << false << int(S::idle) << qint64(0) << qint64(0)
            << QStringLiteral("搜索中...") << true << false;
        // The text is left empty because the test body fills it in from the view model. The
        // spinner is expected off although the index is still indexing: the error takes over the
        // whole line.
        QTest::newRow("error after results")
            << qint64(250) << false << true << int(S::indexing) << qint64(0) << qint64(7)
            << QString() << false << true;
    }
    // Folders the watch limit leaves unfollowed are named on the idle line only.
    void watchLimitOnTheIdleLine_data()
    {
        QTest::addColumn<qint64>("results");
        QTest::addColumn<int>("indexState");
        QTest::addColumn<qint64>("totalFiles");
        // A limit of 0 means unknown, and the warning then ends without the bracketed number.
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("icon");
        using S = IndexStatus::State;
        const QString warning =
            QStringLiteral("部分文件夹未实时跟踪：系统的 inotify 监视数量已达上限");
        // The warning is appended to the usual idle text after a dot. The limit is written in
        // plain digits, 8192 and not 8.192, even under the German locale.
        QTest::newRow("indexed") << qint64(0) << int(S::idle) << qint64(80) << qint64(8192)
                                 << QStringLiteral("已索引 80 个文件 · ") + warning +
                                        QStringLiteral("（8192）")
                                 << true;
        QTest::newRow("ready") << qint64(0) << int(S::idle) << qint64(0) << qint64(65536)
                               << QStringLiteral("准备就绪 · ") + warning +
                                      QStringLiteral("（65536）")
                               << true;
        QTest::newRow("limit unknown") << qint64(0) << int(S::idle) << qint64(80) << qint64(0)
                                       << QStringLiteral("已索引 80 个文件 · ") + warning << true;
        // The test body writes three unwatched folders for this row too, so it shows that a result
        // count suppresses both the warning text and its icon.
        QTest::newRow("results keep their line")
            << qint64(12) << int(S::idle) << qint64(80) << qint64(8192)
            << QStringLiteral("共找到 12 个结果") << false;
        // The test body does not write processedFiles, so the running count is 0; the 80 total
        // files play no part while indexing.
        QTest::newRow("indexing keeps its line")
            << qint64(0) << int(S::indexing) << qint64(80) << qint64(8192)
            << QStringLiteral("正在建立索引... 0 个文件") << false;
    }
    void watchLimitOnTheIdleLine()
    {
        QFETCH(qint64, results);
        QFETCH(int, indexState);
        QFETCH(qint64, totalFiles);
        QFETCH(qint64, limit);
        QFETCH(QString, text);
        QFETCH(bool, icon);
        SearchViewModelHarness h;
        IndexStatusStore store;
        StatusBarView bar(*h.vm, store, [](SortField) {});
        // The total is passed separately from the rows, so a large count needs no matching number
        // of rows.
        if (results > 0)
            h.completeSearch(QStringLiteral("report"), makeRows(1, 3), results);
        // The unwatched count is 3 in every row, so whether the warning appears depends on the
        // search, the index state and the limit alone.
        store.write([&](IndexStatus& s) {
            s.state = IndexStatus::State(indexState);
            s.totalFiles = totalFiles;
            s.unwatchedFolders = 3;
            s.watchLimit = limit;
        });
        QCOMPARE(bar.message().text, text);
        QCOMPARE(bar.message().warningIcon, icon);
        // Clearing the count must remove the warning from a bar that is already built. Among the
        // expected texts only the warning contains "inotify", so looking for that word is enough.
        store.write([](IndexStatus& s) { s.unwatchedFolders = 0; });
        QVERIFY(!bar.message().text.contains(QStringLiteral("inotify")));
    }

    void messageForEachState()
    {
        QFETCH(qint64, results);
        QFETCH(bool, searching);
        QFETCH(bool, failed);
        QFETCH(int, indexState);
        QFETCH(qint64, totalFiles);
        QFETCH(qint64, processed);
        QFETCH(QString, text);
        QFETCH(bool, spinner);
        QFETCH(bool, sortMenu);

        SearchViewModelHarness h;
        IndexStatusStore store;
        StatusBarView bar(*h.vm, store, [](SortField) {});
        // The bar has to be shown because isVisible() on a child is false while its parent is
        // hidden, which would make the spinner and sort button checks meaningless.
        bar.resize(680, StatusBarView::kHeight);
        bar.show();

        // This search finishes before the next one starts, so the later states are tested with old
        // results still present.
        if (results > 0)
            h.completeSearch(QStringLiteral("report"), makeRows(1, 3), results);
        // Running and failed searches begin alike, as a second query whose timer is fired by hand
        // instead of waited for. With nothing answering it, the search simply stays running.
        if (searching || failed) {
            h.vm->setQueryText(QStringLiteral("report 2"));
            QVERIFY(h.timer->fire());
        }
        // The flush lets the failure reach the view model before its message is read. That message
        // then replaces the empty text from the row.
        if (failed) {
            h.engine->last().fail(QStringLiteral("disk I/O error"));
            h.flush();
            QVERIFY(h.vm->errorMessage().startsWith(QStringLiteral("搜索失败：")));
            text = h.vm->errorMessage();
        }
        // Writing the index status last also checks that an index update does not push aside a
        // search message that ranks higher.
        store.write([&](IndexStatus& s) {
            s.state = IndexStatus::State(indexState);
            s.totalFiles = totalFiles;
            s.processedFiles = processed;
        });

        QCOMPARE(bar.message().text, text);
        const auto* label = bar.findChild<QWidget*>(QStringLiteral("statusText"));
        QVERIFY(label);
        // The accessible name must carry the same words as the visible message, so that assistive
        // tools read out the current state.
        QCOMPARE(label->accessibleName(), text);
        QCOMPARE(bar.findChild<BusySpinner*>()->isVisible(), spinner);
        // No unwatched folders are written in this test, so a failed search is the only reason for
        // the icon.
        QCOMPARE(bar.message().warningIcon, failed);
        QCOMPARE(bar.sortButton()->isVisible(), sortMenu);
        // The literal pins the height: resizing used kHeight, so comparing with kHeight again
        // would not notice a changed constant.
        QCOMPARE(bar.height(), 32);
    }

    // Each index write shows at once, so the running count moves while indexing.
    void followsEveryIndexWrite()
    {
        SearchViewModelHarness h;
        IndexStatusStore store;
        StatusBarView bar(*h.vm, store, [](SortField) {});
        store.write([](IndexStatus& s) { s.state = IndexStatus::State::indexing; });
        // No event loop runs between write and check, so the bar must update within the write
        // itself. The %1 placeholder inserts plain digits, 10000 and not 10.000.
        for (qint64 n : {10000, 20000, 30000}) {
            store.write([n](IndexStatus& s) { s.processedFiles = n; });
            QCOMPARE(bar.message().text, QStringLiteral("正在建立索引... %1 个文件").arg(n));
        }
        // Back at idle the line switches from processedFiles to totalFiles and to grouped digits,
        // so 30000 becomes 30.000.
        store.write([](IndexStatus& s) {
            s.state = IndexStatus::State::idle;
            s.totalFiles = 30000;
        });
        QCOMPARE(bar.message().text, QStringLiteral("已索引 30.000 个文件"));
    }

    void sortMenuCallsBackAndFollowsTheModel()
    {
        SearchViewModelHarness h;
        IndexStatusStore store;
        QList<SortField> picked;
        // The callback plays the owner: it notes the field and passes it to the view model. The
        // button text follows the model, not the click, so without updateSort it would have
        // nothing new to show.
        StatusBarView bar(*h.vm, store, [&](SortField field) {
            picked << field;
            h.vm->updateSort(field);
        });
        h.completeSearch(QStringLiteral("report"), makeRows(1, 3), 3);
        QCOMPARE(bar.sortButton()->text(), QStringLiteral("排序：匹配度 ↑"));
        QCOMPARE(bar.sortButton()->accessibleName(), QStringLiteral("排序：匹配度 ↑"));

        const QList<QAction*> items = bar.sortMenu()->actions();
        QStringList texts;
        for (QAction* item : items)
            texts << item->text();
        // This order also fixes the indexes used below, 0 for relevance and 4 for date. The extra
        // parentheses keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(texts, (QStringList{"按匹配度排序", "按文件名排序", "按路径排序", "按大小排序",
                                     "按修改日期排序"}));
        // Only the current field carries an icon, which serves as its check mark.
        QVERIFY(!items[0]->icon().isNull());
        QVERIFY(items[1]->icon().isNull());

        // The current field once: one call, and the view model flips the direction.
        items[0]->trigger();
        QCOMPARE(picked, QList<SortField>{SortField::relevance});
        QCOMPARE(bar.sortButton()->text(), QStringLiteral("排序：匹配度 ↓"));
        // Choosing another field starts ascending again, although relevance had just been turned
        // to descending.
        items[4]->trigger();
        QCOMPARE(picked.last(), SortField::date);
        QCOMPARE(bar.sortButton()->text(), QStringLiteral("排序：修改日期 ↑"));
        QVERIFY(items[0]->icon().isNull());
        QVERIFY(!items[4]->icon().isNull());
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its generated moc code has to be included here,
// after the class definition.
QTEST_MAIN(tst_StatusBarView)
#include "tst_StatusBarView.moc"
