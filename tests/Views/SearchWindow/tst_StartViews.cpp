/*
 * Checks what fills the search window when there are no results to list: the start view with
 * recent searches and bookmark chips, the view for a search without matches, and the flow layout.
 * The layout is tested first as plain arithmetic on sizes, then through real widgets. The views
 * run on a harness whose searches are completed and whose timer is fired by hand, so nothing waits
 * for real time. In each test the harness and the bookmark source are declared before the view
 * that refers to them, so the view is destroyed first.
 */
#include "support/ui/SearchViewModelHarness.h"
#include "ViewModels/BookmarkChipSource.h"
#include "Views/Common/ElidedLabel.h"
#include "Views/Common/Icons.h"
#include "Views/SearchWindow/CapsuleButton.h"
#include "Views/SearchWindow/EmptyStateView.h"
#include "Views/SearchWindow/FlowLayout.h"
#include "Views/SearchWindow/NoResultsView.h"
#include "Views/SearchWindow/RecentSearchRow.h"

#include <optional>
#include <QTest>

using namespace zs;
using zs::test::makeRows;
using zs::test::SearchViewModelHarness;

Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// A bookmark store in memory. Fill the list directly before a view is built; once a view is on
// screen go through set, because only that announces the change. A list shorter than the limit is
// returned whole.
class ListBookmarkSource final : public BookmarkChipSource {
public:
    QList<BookmarkChip> firstBookmarks(int limit) const override { return all.mid(0, limit); }
    void set(const QList<BookmarkChip>& bookmarks)
    {
        // Assigned before the signal, so a listener that calls firstBookmarks from its slot gets
        // the new list.
        all = bookmarks;
        emit bookmarksChanged();
    }
    QList<BookmarkChip> all;
};

// Names and queries count from 1, so index 1 holds query2. The ids are new on each call; compare
// them with the list that was stored, not with a second call.
QList<BookmarkChip> bookmarks(int count)
{
    QList<BookmarkChip> list;
    for (int i = 1; i <= count; ++i) {
        BookmarkChip chip;
        chip.id = QUuid::createUuid();
        chip.name = QStringLiteral("书签%1").arg(i);
        chip.query = QStringLiteral("query%1").arg(i);
        chip.filter.category = FileTypeCategory::document;
        list << chip;
    }
    return list;
}

// Widths into sizes of one height.
QList<QSize> sized(const QList<int>& widths, int height = 30)
{
    QList<QSize> sizes;
    for (int w : widths)
        sizes << QSize(w, height);
    return sizes;
}

// A plain QWidget without a layout has no valid size hint, so this one supplies the fixed size
// that the layout is to use.
class FixedBox final : public QWidget {
public:
    FixedBox(QSize size, QWidget* parent) : QWidget(parent), m_size(size) {}
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

class tst_StartViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installIconThemeFallback(); }

    void flowLayoutBreaks_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<QPoint>>("origins");
        QTest::addColumn<int>("height"); // measured at `available`, rows 30 high, spacing 8
        // 90 + 8 + 90 = 188 fits into 200, but a third box would need 286. The second row starts
        // at 30 + 8 = 38 and the total height is 38 + 30 = 68.
        QTest::newRow("two share a row, the third wraps")
            << QList<int>{90, 90, 90} << 200 << QList<QPoint>{{0, 0}, {98, 0}, {0, 38}} << 68;
        QTest::newRow("exact fit stays on the row")
            << QList<int>{96, 96} << 200 << QList<QPoint>{{0, 0}, {104, 0}} << 30;
        // 96 + 8 + 97 = 201, one more than the width; the row above, at exactly 200, must not
        // wrap.
        QTest::newRow("one pixel over wraps")
            << QList<int>{96, 97} << 200 << QList<QPoint>{{0, 0}, {0, 38}} << 68;
        // The wide box keeps its 300 px and gets a row of its own, and the box after it starts
        // another: 3 * 30 + 2 * 8 = 106.
        QTest::newRow("wider than the bounds sits alone")
            << QList<int>{50, 300, 50} << 200 << QList<QPoint>{{0, 0}, {0, 38}, {0, 76}} << 106;
        QTest::newRow("single oversize child")
            << QList<int>{300} << 200 << QList<QPoint>{{0, 0}} << 30;
        QTest::newRow("no children") << QList<int>{} << 200 << QList<QPoint>{} << 0;
        QTest::newRow("many small")
            << QList<int>{40, 40, 40, 40, 40, 40} << 150
            << QList<QPoint>{{0, 0}, {48, 0}, {96, 0}, {0, 38}, {48, 38}, {96, 38}} << 68;
    }
    void flowLayoutBreaks()
    {
        QFETCH(QList<int>, widths);
        QFETCH(int, available);
        QFETCH(QList<QPoint>, origins);
        QFETCH(int, height);
        const QList<QSize> sizes = sized(widths);
        // Measuring and placing are separate functions and must break rows alike, or a parent
        // would reserve the wrong height. The width reported is the one offered, even when a child
        // is wider.
        QCOMPARE(flowLayoutSize(sizes, available, 8), QSize(available, height));
        const QList<QRect> placed = flowLayoutPlace(sizes, QRect(0, 0, available, 500), 8);
        QList<QPoint> got;
        for (qsizetype i = 0; i < placed.size(); ++i) {
            got << placed[i].topLeft();
            QCOMPARE(placed[i].size(), sizes[i]); // never shrunk
        }
        QCOMPARE(got, origins);
        // Placing from an offset origin moves everything by that offset.
        const QList<QRect> shifted = flowLayoutPlace(sizes, QRect(16, 2, available, 500), 8);
        // The comparison above has shown that there is one origin for each size, so indexing
        // origins here stays in range.
        for (qsizetype i = 0; i < shifted.size(); ++i)
            QCOMPARE(shifted[i].topLeft(), origins[i] + QPoint(16, 2));
    }

    void flowLayoutWithoutWidth()
    {
        // Every child after the first starts a row; the width reported is 0.
        QCOMPARE(flowLayoutSize(sized({10, 10, 10}), std::nullopt, 8), QSize(0, 106));
        // Both boxes fit on one row, and the taller one sets its height: 40, not 20.
        QCOMPARE(flowLayoutSize({QSize(10, 20), QSize(10, 40)}, 200, 8), QSize(200, 40));
    }

    void flowLayoutPlacesWidgets()
    {
        QWidget host;
        auto* flow = new FlowLayout(8, &host);
        flow->setContentsMargins(16, 2, 16, 0);
        QList<QWidget*> boxes;
        for (int i = 0; i < 3; ++i) {
            boxes << new FixedBox(QSize(90, 30), &host);
            flow->addWidget(boxes.last());
        }
        // The side margins leave 232 - 32 = 200 for the boxes, which gives the 68 of the first row
        // in flowLayoutBreaks_data, plus the top margin of 2. The second box then starts at 16 +
        // 90 + 8 = 114 and the third at y 2 + 38 = 40.
        QCOMPARE(flow->heightForWidth(232), 2 + 68);
        host.resize(232, flow->heightForWidth(232));
        host.show();
        QCOMPARE(boxes[0]->geometry(), QRect(16, 2, 90, 30));
        QCOMPARE(boxes[1]->geometry(), QRect(114, 2, 90, 30));
        QCOMPARE(boxes[2]->geometry(), QRect(16, 40, 90, 30));
    }

    void startViewSections_data()
    {
        QTest::addColumn<int>("recent");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("chips");
        QTest::addColumn<bool>("hint");
        // The hint appears only when both sections are empty; either one alone is enough to remove
        // it.
        QTest::newRow("nothing: the hint") << 0 << 0 << 0 << true;
        QTest::newRow("recent only") << 2 << 0 << 0 << false;
        QTest::newRow("bookmarks only") << 0 << 4 << 4 << false;
        QTest::newRow("seven bookmarks: first five") << 1 << 7 << 5 << false;
    }
    void startViewSections()
    {
        QFETCH(int, recent);
        QFETCH(int, stored);
        QFETCH(int, chips);
        QFETCH(bool, hint);
        SearchViewModelHarness h;
        // Recent entries come from completed searches rather than being set directly, so the last
        // one completed, recent - 1, is the newest.
        for (int i = 0; i < recent; ++i)
            h.completeSearch(QStringLiteral("recent%1").arg(i), makeRows(1, 1), 1);
        ListBookmarkSource source;
        source.all = bookmarks(stored);
        EmptyStateView view(*h.vm, source, {}, {});
        view.resize(600, 400);
        view.show();
        QCOMPARE(view.recentRows().size(), recent);
        QCOMPARE(view.bookmarkChips().size(), chips);
        QCOMPARE(view.showsHint(), hint);
        for (int i = 0; i < chips; ++i)
            QCOMPARE(view.bookmarkChips()[i]->label(), source.all[i].name);
        const QString text = collectTexts(view);
        QCOMPARE(text.contains(QStringLiteral("最近搜索")), recent > 0);
        QCOMPARE(text.contains(QStringLiteral("常用书签")), chips > 0);
        QCOMPARE(text.contains(QStringLiteral("输入关键词搜索文件")), hint);
        if (recent > 0) // newest first
            QCOMPARE(view.recentRows().first()->searchText(),
                     QStringLiteral("recent%1").arg(recent - 1));
    }

    // A new recent search or bookmark shows while the view is on screen; clicks call
    // back with the row's text and the chip's bookmark.
    void startViewFollowsAndCallsBack()
    {
        SearchViewModelHarness h;
        ListBookmarkSource source;
        QStringList chosenTexts;
        QList<BookmarkChip> chosenBookmarks;
        EmptyStateView view(
            *h.vm, source, [&](const QString& t) { chosenTexts << t; },
            [&](const BookmarkChip& b) { chosenBookmarks << b; });
        view.resize(600, 400);
        view.show();
        QVERIFY(view.showsHint());
        h.completeSearch(QStringLiteral("budget 2024"), makeRows(1, 1), 1);
        QCOMPARE(view.recentRows().size(), 1);
        source.set(bookmarks(2));
        QCOMPARE(view.bookmarkChips().size(), 2);

        RecentSearchRow* row = view.recentRows().first();
        // Clicks 4 px from the right edge, since the row has to answer over its whole width and
        // not just on its text.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
        QCOMPARE(chosenTexts, QStringList{QStringLiteral("budget 2024")});
        QTest::mouseClick(view.bookmarkChips()[1], Qt::LeftButton);
        QCOMPARE(chosenBookmarks.size(), 1);
        // The ids are random, so a match proves that the second chip handed over its own bookmark.
        QCOMPARE(chosenBookmarks[0].id, source.all[1].id);
        QCOMPARE(chosenBookmarks[0].query, QStringLiteral("query2"));
    }

    // Without actions of its own, a chip applies its text and filter: one search, with both.
    void chipAppliesTextAndFilter()
    {
        SearchViewModelHarness h;
        ListBookmarkSource source;
        source.all = bookmarks(3);
        // Gives this bookmark a second filter value besides the category, so a chip that passed on
        // only part of its filter would fail.
        source.all[2].filter.sizePreset = SizePreset::large;
        EmptyStateView view(*h.vm, source, {}, {});
        view.show();
        QTest::mouseClick(view.bookmarkChips()[2], Qt::LeftButton);
        QCOMPARE(h.vm->queryText(), QStringLiteral("query3"));
        QCOMPARE(h.vm->filter(), source.all[2].filter);
        // The click only sets text and filter and leaves the search pending. Firing the timer once
        // must start a single search and leave nothing scheduled; a second search would show up in
        // the calls.
        QVERIFY(h.timer->fire());
        QVERIFY(!h.timer->isActive());
        QCOMPARE(h.engine->calls.size(), 1);
        QCOMPARE(h.engine->calls[0].query.text, QStringLiteral("query3"));
        QCOMPARE(h.engine->calls[0].query.filter, source.all[2].filter);
    }

    // A chip's long name is cut, so it never needs more than the panel's width.
    void longBookmarkNameIsCut()
    {
        SearchViewModelHarness h;
        ListBookmarkSource source;
        QList<BookmarkChip> list = bookmarks(1);
        list[0].name = QString(300, QChar(u'长'));
        source.all = list;
        EmptyStateView view(*h.vm, source, {}, {});
        QVERIFY(view.bookmarkChips()[0]->sizeHint().width() <
                EmptyStateView::kMaxChipTextWidth + 60);
        // The cut affects only what is drawn; the full name stays within reach as the tooltip.
        QCOMPARE(view.bookmarkChips()[0]->toolTip(), list[0].name);
    }

    void noResultsShowsQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("plain") << QStringLiteral("report");
        // The query must appear exactly as typed: outer blanks are not trimmed, and brackets
        // inside it are left alone.
        QTest::newRow("blanks and symbols") << QStringLiteral("  a*b? 「x」 ");
        QTest::newRow("empty") << QString();
    }
    void noResultsShowsQuery()
    {
        QFETCH(QString, query);
        SearchViewModelHarness h;
        NoResultsView view(*h.vm);
        view.resize(600, 400);
        view.show();
        h.vm->setQueryText(query);
        QCOMPARE(view.queryLabel()->fullText(),
                 QStringLiteral("没有包含「") + query + QStringLiteral("」的文件"));
        QCOMPARE(view.queryLabel()->shownText(), view.queryLabel()->fullText());
        const QString text = collectTexts(view);
        // The line is also passed as the failure message, so a failed check tells which text is
        // missing.
        for (const char* line : {"未找到匹配文件", "• 检查拼写或尝试其他关键词",
                                 "• 使用通配符：report*2024", "• 确认文件所在目录已加入索引范围"})
            QVERIFY2(text.contains(QString::fromUtf8(line)), line);
    }

    // While the very first index is built, nothing can be found yet: the view says so
    // and gives no tips; afterwards the tips come back.
    void noResultsDuringTheFirstIndex()
    {
        SearchViewModelHarness h;
        NoResultsView view(*h.vm);
        view.resize(600, 400);
        view.show();
        h.vm->setQueryText(QStringLiteral("report"));
        view.setFirstIndexRunning(true);
        QString text = collectTexts(view);
        QVERIFY2(text.contains(QStringLiteral("正在建立索引，请稍候…")), qPrintable(text));
        // These are fragments without the bullets, so a tip left visible in a slightly different
        // form would still be caught.
        for (const char* line : {"未找到匹配文件", "检查拼写", "通配符", "索引范围"})
            QVERIFY2(!text.contains(QString::fromUtf8(line)), line);
        view.setFirstIndexRunning(false);
        text = collectTexts(view);
        QVERIFY(!text.contains(QStringLiteral("正在建立索引")));
        QVERIFY(text.contains(QStringLiteral("未找到匹配文件")));
        QVERIFY(text.contains(QStringLiteral("• 检查拼写或尝试其他关键词")));
    }

    // A 10,000-character query is cut in the middle to the view's width and keeps
    // both brackets in sight.
    void noResultsWithHugeQuery()
    {
        SearchViewModelHarness h;
        NoResultsView view(*h.vm);
        view.resize(600, 400);
        view.show();
        h.vm->setQueryText(QString(10000, QLatin1Char('q')));
        // The label must not ask for the width of its full text, or a long query would force the
        // window to grow.
        QVERIFY(view.minimumSizeHint().width() < 600);
        const QString shown = view.queryLabel()->shownText();
        QVERIFY(shown.startsWith(QStringLiteral("没有包含「")));
        QVERIFY(shown.endsWith(QStringLiteral("」的文件")));
        QVERIFY(shown.contains(QChar(0x2026)));
        // The text before the query has 5 characters and the text after it 4, which makes 9. The
        // full text stays whole although the shown one is cut.
        QCOMPARE(view.queryLabel()->fullText().size(), 10000 + 9);
    }

private:
    // Joins the text of the labels that would be visible if root were, so hidden ones do not count
    // and checks for absent text mean something. The line breaks keep the texts of two labels from
    // forming a false match.
    static QString collectTexts(const QWidget& root)
    {
        QStringList texts;
        for (const QLabel* label : root.findChildren<QLabel*>())
            if (label->isVisibleTo(&root))
                texts << label->text();
        return texts.join(QLatin1Char('\n'));
    }
};

QTEST_MAIN(tst_StartViews)
#include "tst_StartViews.moc"
