// Shows the search window's widgets in one chosen state, with made-up data, for
// looking at them under a real X server (scripts/screenshots/search-window.sh).
// Not a test: ctest does not run it.
//
//   search-window-gallery SCENE     SCENE: bar, typing, filters, statuses, start,
//                                   noresult, sortmenu
//   search-window-gallery measure-typing
//                                   prints how long one keystroke takes at the end of
//                                   a 10,000-character query (ZS_QUERY_LENGTH to
//                                   change it), with every widget of this gallery
//                                   bound to the same view model
#include "Core/Index/IndexStatus.h"
#include "Core/Support/NotificationCenter.h"
#include "support/ui/SearchViewModelHarness.h"
#include "ViewModels/BookmarkChipSource.h"
#include "Views/Common/ApplicationLook.h"
#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"
#include "Views/Common/WidgetStyle.h"
#include "Views/SearchWindow/EmptyStateView.h"
#include "Views/SearchWindow/FilterPanelView.h"
#include "Views/SearchWindow/NoResultsView.h"
#include "Views/SearchWindow/SearchBarView.h"
#include "Views/SearchWindow/SearchTextField.h"
#include "Views/SearchWindow/StatusBarView.h"

#include <cstdio>
#include <list>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zs;
using zs::test::makeRows;
using zs::test::SearchViewModelHarness;

namespace {

// A fixed list in place of stored bookmarks. It announces no change, so fill `all` before building
// the view that reads it.
class GalleryBookmarks final : public BookmarkChipSource {
public:
    // mid() stops at the end of the list: with six chips a limit of 5 gives the first five, and a
    // limit of 10 gives six.
    QList<BookmarkChip> firstBookmarks(int limit) const override { return all.mid(0, limit); }
    QList<BookmarkChip> all;
};

// The id is random on each call, so two chips with the same name and query still differ.
BookmarkChip chip(const QString& name, const QString& query)
{
    BookmarkChip c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.query = query;
    return c;
}

// Owns what a scene is made of. The window is declared after the models, stores, bookmarks and
// notifications, so it and its widgets are destroyed first, while what they refer to is still
// alive.
struct Gallery {
    // A std::list keeps its elements in place when it grows. Widgets and callbacks hold references
    // into both lists, which a vector would break on the next emplace_back.
    std::list<SearchViewModelHarness> models; // each status bar state has its own
    std::list<IndexStatusStore> stores;
    GalleryBookmarks bookmarks;
    NotificationCenter notifications;
    QWidget window;
    // Created with the window as parent, so the window must be declared before it and also deletes
    // it.
    QVBoxLayout* column = new QVBoxLayout(&window);

    Gallery()
    {
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        fillBackground(&window, ZT::zt().background);
    }

    SearchViewModelHarness& model() { return models.emplace_back(); }

    void add(QWidget* widget, int stretch = 0)
    {
        // From here on the window owns the widget. Scenes add theirs before the window is shown,
        // so a single show() brings them up together.
        widget->setParent(&window);
        column->addWidget(widget, stretch);
    }
    void separator() { add(separatorLine(Qt::Horizontal, ZT::zt().separator)); }

    // Makes a new store for each bar but does not add the bar to the window; the caller must pass
    // it to add(), which also settles who deletes it.
    StatusBarView* status(SearchViewModelHarness& h)
    {
        IndexStatusStore& store = stores.emplace_back();
        // A non-zero starting total, so a bar without a search has an index to report. The "ready"
        // state sets it back to 0.
        store.write([](IndexStatus& s) { s.totalFiles = 1284503; });
        // The callback keeps a reference to h, so h must come from model() and not be a local
        // object.
        auto* bar = new StatusBarView(*h.vm, store, [&h](SortField f) { h.vm->updateSort(f); });
        return bar;
    }
};

void caption(Gallery& g, const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(pixelFont(10));
    label->setContentsMargins(12, 6, 12, 2);
    g.add(label);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    installIconThemeFallback();
    installApplicationLook(app);
    const QString scene = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bar");
    // Declared after the application because a QWidget needs one to exist; on return it is also
    // destroyed before it.
    Gallery g;
    g.window.setWindowTitle(QStringLiteral("gallery: ") + scene);
    QSize size(680, 520);

    // These three scenes share the search bar on top and the status bar at the bottom, both on one
    // model, and differ in the middle part.
    if (scene == QLatin1String("bar") || scene == QLatin1String("typing") ||
        scene == QLatin1String("filters")) {
        SearchViewModelHarness& h = g.model();
        auto* bar = new SearchBarView(*h.vm, g.notifications);
        g.add(bar);
        if (scene == QLatin1String("bar")) {
            g.add(new EmptyStateView(*h.vm, g.bookmarks, {}, {}), 1);
        } else if (scene == QLatin1String("typing")) {
            // An answered search comes first, so the new one below starts with earlier results
            // present.
            h.completeSearch(QStringLiteral("季度报告 report"), makeRows(1, 3), 3);
            SearchFilter filter;
            filter.category = FileTypeCategory::image;
            filter.sizePreset = SizePreset::small;
            filter.datePreset = DatePreset::week;
            h.vm->setFilter(filter);
            h.timer->fire(); // left running: the icon pulses, the status says so
            bar->setShowBookmarks(true);
            g.add(new NoResultsView(*h.vm), 1);
        } else {
            // Only 200 rows are loaded, while the total says 12,345, as with a long result list.
            h.completeSearch(QStringLiteral("*预算*"), makeRows(1, 200), 12345);
            SearchFilter filter;
            filter.sizePreset = SizePreset::medium;
            filter.datePreset = DatePreset::month;
            h.vm->setFilter(filter);
            // Answers the search again under the new filter, where the typing scene leaves its
            // search open.
            h.answerSearch(makeRows(1, 200), 12345);
            bar->setShowFilters(true);
            g.add(new FilterPanelView(*h.vm));
            g.separator();
            // The filter panel does not fill the window, so this stretch takes up the free height
            // and keeps the status bar at the bottom. In the other two scenes the middle view has
            // that stretch.
            g.column->addStretch(1);
        }
        g.separator();
        g.add(g.status(h));
    } else if (scene == QLatin1String("statuses")) {
        size = QSize(680, 420);
        // The bar is bound to its model and store before setUp changes them, so it has to follow
        // the changes as it would in use. stores.back() is the store that status() has just made,
        // so no other store may be added in between.
        auto addState = [&](const QString& name, auto&& setUp) {
            caption(g, name);
            SearchViewModelHarness& h = g.model();
            StatusBarView* bar = g.status(h);
            setUp(h, g.stores.back());
            g.add(bar);
        };
        addState(QStringLiteral("error"), [](SearchViewModelHarness& h, IndexStatusStore&) {
            // Gives the model 250 results before the failure, so the bar has to choose between
            // them and the error.
            h.completeSearch(QStringLiteral("a"), makeRows(1, 3), 250);
            h.vm->setQueryText(QStringLiteral("b"));
            // Firing the timer sends the delayed query. It must come before last(), which would
            // otherwise give the answered request for "a".
            h.timer->fire();
            h.engine->last().fail(QStringLiteral("数据库已锁定 (database is locked)"));
            h.flush();
        });
        addState(QStringLiteral("searching"), [](SearchViewModelHarness& h, IndexStatusStore&) {
            h.completeSearch(QStringLiteral("a"), makeRows(1, 3), 250);
            h.vm->setQueryText(QStringLiteral("b"));
            // Left unanswered, so the bar stays in the searching state.
            h.timer->fire();
        });
        addState(QStringLiteral("indexing"), [](SearchViewModelHarness&, IndexStatusStore& s) {
            s.write([](IndexStatus& v) {
                v.state = IndexStatus::State::indexing;
                v.processedFiles = 1234567;
            });
        });
        addState(QStringLiteral("results"), [](SearchViewModelHarness& h, IndexStatusStore&) {
            // Three rows with a total of 1,234,567: the bar's number has to come from the total,
            // not from the rows.
            h.completeSearch(QStringLiteral("a"), makeRows(1, 3), 1234567);
        });
        // Nothing to set up: without a search the bar has just the 1,284,503 files from status().
        addState(QStringLiteral("indexed"), [](SearchViewModelHarness&, IndexStatusStore&) {});
        addState(QStringLiteral("ready"), [](SearchViewModelHarness&, IndexStatusStore& s) {
            // Differs from the "indexed" state in the total alone.
            s.write([](IndexStatus& v) { v.totalFiles = 0; });
        });
        addState(QStringLiteral("results, sorted by date descending"),
                 [](SearchViewModelHarness& h, IndexStatusStore&) {
                     h.completeSearch(QStringLiteral("a"), makeRows(1, 3), 42);
                     h.vm->updateSort(SortField::date);
                     // The second call with the same field turns the direction round, which gives
                     // the descending order named in the caption.
                     h.vm->updateSort(SortField::date);
                     // Answered, so the bar shows the sorted results and not a running search.
                     h.answerSearch(makeRows(1, 3), 42);
                 });
        g.column->addStretch(1);
    } else if (scene == QLatin1String("start")) {
        SearchViewModelHarness& h = g.model();
        // Each text is run as a finished search on the same model before the view is built. The
        // last has 7 + 40 + 2 = 49 characters, to see how a long one is fitted in.
        for (const QString& text :
             {QStringLiteral("年度总结 2025"), QStringLiteral("r:^IMG_\\d{4}\\.jpg$"),
              QStringLiteral("*.pdf"), QStringLiteral("invoice"),
              QStringLiteral("非常长的搜索词") + QString(40, QChar(u'长')) +
                  QStringLiteral("结尾")})
            h.completeSearch(text, makeRows(1, 1), 1);
        // Chosen for the edge cases: an ampersand, which Qt button texts take as a shortcut mark,
        // a name too long to fit, and a sixth entry that should stay out of sight.
        g.bookmarks.all = {
            chip(QStringLiteral("工作文档"), QStringLiteral("report")),
            chip(QStringLiteral("照片"), QStringLiteral("IMG")),
            chip(QStringLiteral("Downloads & 安装包"), QStringLiteral("*.deb")),
            chip(QStringLiteral("一个名字特别特别长的书签，用来看省略号是否正常显示"),
                 QStringLiteral("x")),
            chip(QStringLiteral("代码"), QStringLiteral("*.cpp")),
            chip(QStringLiteral("第六个不显示"), QStringLiteral("y"))};
        g.add(new EmptyStateView(*h.vm, g.bookmarks, {}, {}), 1);
    } else if (scene == QLatin1String("noresult")) {
        SearchViewModelHarness& h = g.model();
        // Spaces at both ends show how the view deals with them when it quotes the query. No
        // search is run; the view is simply placed in the window.
        h.vm->setQueryText(QStringLiteral("  不存在的文件 *.xyz  "));
        g.add(new NoResultsView(*h.vm), 1);
        caption(g, QStringLiteral("a 10,000-character query:"));
        // A second model, so the view above keeps its short query.
        SearchViewModelHarness& huge = g.model();
        // The halves use different letters, so it can be seen which end of the text is left where
        // it is shortened.
        huge.vm->setQueryText(QString(5000, QLatin1Char('a')) + QString(5000, QLatin1Char('z')));
        g.add(new NoResultsView(*huge.vm), 1);
    } else if (scene == QLatin1String("sortmenu")) {
        SearchViewModelHarness& h = g.model();
        h.completeSearch(QStringLiteral("a"), makeRows(1, 3), 3);
        g.column->addStretch(1);
        StatusBarView* bar = g.status(h);
        g.add(bar);
        // showMenu() does not return until the menu closes, so it runs from a timer once the event
        // loop is going. The delay gives the window time to appear, as the menu is placed beside
        // the button. With bar as context the call is dropped if the bar is gone.
        QTimer::singleShot(400, bar, [bar] { bar->sortButton()->showMenu(); });
    } else if (scene == QLatin1String("measure-typing")) {
        SearchViewModelHarness& h = g.model();
        auto* bar = new SearchBarView(*h.vm, g.notifications);
        g.add(bar);
        g.add(new FilterPanelView(*h.vm));
        g.add(new NoResultsView(*h.vm), 1);
        g.add(new EmptyStateView(*h.vm, g.bookmarks, {}, {}));
        g.add(g.status(h));
        // This scene shows the window itself and returns without app.exec(), so it ends on its
        // own.
        g.window.resize(size);
        g.window.show();
        // Until the window is exposed there is nothing to paint, and the times would leave
        // painting out.
        if (!QTest::qWaitForWindowExposed(&g.window))
            return 1;
        bar->searchField()->setFocus();
        // ZS_QUERY_LENGTH sets another starting length, for comparison.
        const int length = qEnvironmentVariableIsSet("ZS_QUERY_LENGTH")
                               ? qEnvironmentVariableIntValue("ZS_QUERY_LENGTH")
                               : 10000;
        // A ZS_QUERY_LENGTH that is set but not a number reads as 0 and starts from an empty
        // query.
        h.vm->setQueryText(QString(length, QLatin1Char('q')));
        // Puts the cursor behind the last character without selecting, so the keys are appended
        // and do not replace text.
        bar->searchField()->end(false);
        constexpr int kKeys = 200;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kKeys; ++i) {
            QTest::keyClick(bar->searchField(), Qt::Key_A);
            QCoreApplication::processEvents(); // paints included
        }
        // Nanoseconds per key, then milliseconds: 600,000,000 ns over 200 keys is 3,000,000 ns,
        // printed as 3.000 ms.
        const double perKey = double(clock.nsecsElapsed()) / kKeys / 1e6;
        std::printf("keystroke at the end of a %d-character query: %.3f ms (%d keys, "
                    "text now %lld characters)\n",
                    length, perKey, kKeys, static_cast<long long>(h.vm->queryText().size()));
        // Checks that each key arrived: from 10,000 characters the text must reach 10,200. Lost
        // keys would make the time look too good, so they give exit status 1.
        return h.vm->queryText().size() == length + kKeys ? 0 : 1;
    } else {
        std::fprintf(stderr, "unknown scene\n");
        // A status of its own, so a script can tell a mistyped scene from a failed measurement.
        return 2;
    }

    g.window.resize(size);
    // Asks for the same place on each run, which helps when screenshots are compared.
    g.window.move(40, 40);
    g.window.show();
    return app.exec();
}
