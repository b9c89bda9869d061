/*
 * Types, pastes, composes and clicks in a SearchBarView and follows the effect into the view
 * model, the debounce timer and the fake engine, and back into the field and buttons. Every test
 * builds its own BarWindow, so apart from the system clipboard nothing carries over from one to
 * the next. No search starts by itself: text or a filter change starts the hand-driven timer, the
 * test fires it, and then answers the engine's call. Tests that need focus call show first and
 * check its result.
 */
#include "Core/Support/NotificationCenter.h"
#include "support/ui/SearchViewModelHarness.h"
#include "ViewModels/BookmarkChipSource.h"
#include "Views/Common/Icons.h"
#include "Views/Common/Palette.h"
#include "Views/SearchWindow/CapsuleButton.h"
#include "Views/SearchWindow/EmptyStateView.h"
#include "Views/SearchWindow/RecentSearchRow.h"
#include "Views/SearchWindow/SearchBarView.h"
#include "Views/SearchWindow/SearchTextField.h"
#include "Views/SearchWindow/TypeChip.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zs;
using zs::test::makeRows;
using zs::test::SearchViewModelHarness;

namespace {

// A window holding the bar, shown and active, so that the field can hold focus.
struct BarWindow {
    // The order of the members matters: the bar is built from the view model and the notification
    // center, which are declared before it. Destruction runs backwards, so the window takes the
    // bar down while both still exist.
    SearchViewModelHarness h;
    NotificationCenter notifications;
    QWidget window;
    // Owned by the window as its child, so it is never deleted by hand.
    SearchBarView* bar;

    BarWindow() : bar(new SearchBarView(*h.vm, notifications, defaultTypeChips(), &window))
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(bar);
        layout->addStretch(1);
        window.resize(680, 300);
    }

    // Returns true only when the field really has focus, since a window may fail to become active.
    // It sets the focus itself instead of waiting for the field's own delayed focusing.
    bool show()
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        field()->setFocus();
        return field()->hasFocus();
    }

    SearchTextField* field() const { return bar->searchField(); }

    // Null when the bar has no chip for the category, as with archive.
    TypeChip* chip(FileTypeCategory category) const
    {
        for (TypeChip* c : bar->chips())
            if (c->category() == category)
                return c;
        return nullptr;
    }

    // Gives all the active chips instead of the first, so a test also notices two being active at
    // once.
    QList<FileTypeCategory> activeChips() const
    {
        QList<FileTypeCategory> active;
        for (TypeChip* c : bar->chips())
            if (c->isActive())
                active << c->category();
        return active;
    }
};

// Takes the user's route through the clipboard and Ctrl+V, and replaces what the clipboard held.
void paste(QWidget* field, const QString& text)
{
    QApplication::clipboard()->setText(text);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// Stands in for an input method in three ways: a preedit text starts or continues a composition, a
// commit with an empty preedit finishes it, and both empty abandon it.
void compose(QWidget* field, const QString& preedit, const QString& commit = {})
{
    QInputMethodEvent event(preedit, {});
    if (!commit.isEmpty())
        event.setCommitString(commit);
    QApplication::sendEvent(field, &event);
}

} // namespace

class tst_SearchBarView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installIconThemeFallback(); }

    // Three keystrokes restart the debounce three times and run one search, for the
    // whole text; the model sees every intermediate text in turn.
    void typingReachesModelOncePerDebounce()
    {
        BarWindow w;
        QVERIFY(w.show());
        // Connected before the typing, so that each of the three changes is counted.
        QSignalSpy texts(w.h.vm.get(), &SearchViewModel::queryTextChanged);
        QTest::keyClicks(w.field(), QStringLiteral("abc"));
        QCOMPARE(texts.size(), 3);
        QCOMPARE(w.h.vm->queryText(), QStringLiteral("abc"));
        // Each key restarts the timer, and as it is fired only by hand, no call can have gone out
        // yet.
        QCOMPARE(w.h.timer->starts, 3);
        QVERIFY(w.h.engine->calls.isEmpty());
        QVERIFY(w.h.timer->fire());
        QCOMPARE(w.h.engine->calls.size(), 1);
        QCOMPARE(w.h.engine->calls[0].query.text, QStringLiteral("abc"));
        // The echo of each value left the caret where the typing put it.
        QCOMPARE(w.field()->cursorPosition(), 3);
    }

    // Keys typed while a search is out all land, in order, and the late answer of the
    // older search does not rewrite the field.
    void typingWhileSearchRunsLosesNothing()
    {
        BarWindow w;
        QVERIFY(w.show());
        QTest::keyClicks(w.field(), QStringLiteral("rep"));
        QVERIFY(w.h.timer->fire());
        QVERIFY(w.h.vm->isSearching());
        QTest::keyClicks(w.field(), QStringLiteral("ort 2024"));
        // The eight new keys are appended while the search for "rep" is still unanswered.
        QCOMPARE(w.field()->text(), QStringLiteral("report 2024"));
        QCOMPARE(w.h.vm->queryText(), QStringLiteral("report 2024"));
        // Answers the first call, whose text is out of date by now. That must neither rewrite the
        // field nor stop the timer, which still has the full text to send.
        w.h.engine->calls[0].reply(makeRows(1, 3));
        w.h.flush();
        QCOMPARE(w.field()->text(), QStringLiteral("report 2024"));
        QVERIFY(w.h.timer->fire());
        QCOMPARE(w.h.engine->last().query.text, QStringLiteral("report 2024"));
    }

    void longQueryStaysWholeAndEditable()
    {
        BarWindow w;
        QVERIFY(w.show());
        const int height = w.field()->height();
        QVERIFY(height >= 22);
        // Pasted in one go, since typing it would mean ten thousand key events. The one key
        // afterwards shows that the field still takes input at its end.
        const QString longText(10000, QLatin1Char('x'));
        paste(w.field(), longText);
        QCOMPARE(w.h.vm->queryText().size(), 10000);
        QTest::keyClick(w.field(), Qt::Key_Y);
        QCOMPARE(w.h.vm->queryText(), longText + QLatin1Char('y'));
        // The field scrolls within its line instead of growing the bar.
        QVERIFY(w.bar->sizeHint().width() < 1000);
        // The height measured before the paste, so the line must not have wrapped.
        QCOMPARE(w.field()->height(), height);
    }

    void pastedLineBreaksBecomeSpaces_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("LF") << QStringLiteral("a\nb") << QStringLiteral("a b");
        // A pair of CR and LF counts as one break and gives one space, not two.
        QTest::newRow("CRLF") << QStringLiteral("a\r\nb") << QStringLiteral("a b");
        QTest::newRow("CR") << QStringLiteral("a\rb") << QStringLiteral("a b");
        // The break at the end becomes a space as well and is not trimmed.
        QTest::newRow("two lines and a trailing break")
            << QStringLiteral("report\n2024\n") << QStringLiteral("report 2024 ");
        QTest::newRow("Unicode separators")
            << QStringLiteral("x\u2028y\u2029z") << QStringLiteral("x y z");
    }
    void pastedLineBreaksBecomeSpaces()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, expected);
        BarWindow w;
        QVERIFY(w.show());
        // Something is in the field already, so the paste has to be inserted at the caret and not
        // replace the text.
        QTest::keyClicks(w.field(), QStringLiteral(">"));
        paste(w.field(), pasted);
        QCOMPARE(w.field()->text(), QLatin1Char('>') + expected);
        // For "a b" the caret has to stand at 3 + 1 = 4, counting the ">" in front. Setting the
        // whole text anew could have moved it.
        QCOMPARE(w.h.vm->queryText(), QLatin1Char('>') + expected);
        // The caret stays right after the pasted text.
        QCOMPARE(w.field()->cursorPosition(), int(expected.size()) + 1);
    }

    // A text set elsewhere shows at once, whether or not the field holds focus.
    void modelTextReachesField_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::newRow("focused") << true;
        QTest::newRow("not focused") << false;
    }
    void modelTextReachesField()
    {
        QFETCH(bool, focused);
        BarWindow w;
        QVERIFY(w.show());
        QTest::keyClicks(w.field(), QStringLiteral("old"));
        if (!focused)
            w.field()->clearFocus();
        w.h.vm->setQueryText(QStringLiteral("r:report.*"));
        QCOMPARE(w.field()->text(), QStringLiteral("r:report.*"));
        // Taking in the text must neither grab the focus nor drop it.
        QCOMPARE(w.field()->hasFocus(), focused);
    }

    // While an input method composes, a text set elsewhere waits (and yields to the
    // commit); clearing goes through at once.
    void compositionIsNotDisturbed()
    {
        BarWindow w;
        QVERIFY(w.show());
        QTest::keyClicks(w.field(), QStringLiteral("ab"));
        // The preedit is not part of text(), so the field still reads "ab" while "zhong" is on
        // screen.
        compose(w.field(), QStringLiteral("zhong"));
        QVERIFY(w.field()->isComposing());
        w.h.vm->setQueryText(QStringLiteral("elsewhere"));
        QCOMPARE(w.field()->text(), QStringLiteral("ab"));
        compose(w.field(), QString(), QStringLiteral("中"));
        QVERIFY(!w.field()->isComposing());
        QCOMPARE(w.field()->text(), QStringLiteral("ab中"));
        // The commit wins: the model loses "elsewhere" and takes over what the field now holds.
        QCOMPARE(w.h.vm->queryText(), QStringLiteral("ab中"));

        // An abandoned composition lets the model's text in afterwards.
        compose(w.field(), QStringLiteral("wen"));
        w.h.vm->setQueryText(QStringLiteral("bookmark text"));
        QCOMPARE(w.field()->text(), QStringLiteral("ab中"));
        // No preedit and no commit ends the composition without a result, so this time the waiting
        // text does get in.
        compose(w.field(), QString());
        QCOMPARE(w.field()->text(), QStringLiteral("bookmark text"));

        compose(w.field(), QStringLiteral("zi"));
        // An empty text does not wait: it throws away the "zi" being composed and ends the
        // composition.
        w.h.vm->setQueryText(QString());
        QCOMPARE(w.field()->text(), QString());
        QVERIFY(!w.field()->isComposing());
    }

    void focusFiftyMillisecondsAfterFirstShow()
    {
        BarWindow w;
        QCOMPARE(w.field()->focusTimer().interval(), SearchTextField::kFocusDelayMs);
        QVERIFY(!w.field()->focusTimer().isActive());
        // Set up before the window is shown, because showing it is what starts the timer.
        QSignalSpy fired(&w.field()->focusTimer(), &QTimer::timeout);
        // A rival for the focus. The field has to take it from a widget that holds it, not merely
        // find it free.
        auto* other = new QToolButton(&w.window);
        other->setFocusPolicy(Qt::StrongFocus);
        w.window.layout()->addWidget(other);
        w.window.show();
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        other->setFocus();
        QVERIFY(fired.wait());
        QVERIFY(w.field()->hasFocus());

        // Showing again does not pull focus back.
        other->setFocus();
        w.window.hide();
        w.window.show();
        // Looks at the timer instead of waiting: if it is not running right after the second show,
        // it cannot take the focus later.
        QVERIFY(!w.field()->focusTimer().isActive());
    }

    void clearButtonFollowsText()
    {
        BarWindow w;
        QVERIFY(w.show());
        QVERIFY(!w.bar->clearButton()->isVisible());
        QTest::keyClick(w.field(), Qt::Key_X);
        QVERIFY(w.bar->clearButton()->isVisible());
        // Remembered because typing has already started the timer once; only a further start would
        // matter.
        const int starts = w.h.timer->starts;
        QTest::mouseClick(w.bar->clearButton(), Qt::LeftButton);
        QCOMPARE(w.h.vm->queryText(), QString());
        QCOMPARE(w.field()->text(), QString());
        QVERIFY(!w.bar->clearButton()->isVisible());
        QCOMPARE(w.h.timer->starts, starts); // empty text clears at once, no search
        QVERIFY(w.field()->hasFocus());
        // Typing goes on straight after the click, without a click into the field.
        QTest::keyClick(w.field(), Qt::Key_N);
        QCOMPARE(w.h.vm->queryText(), QStringLiteral("n"));
    }

    void iconPulsesWhileSearching()
    {
        BarWindow w;
        QVERIFY(w.show());
        QCOMPARE(w.bar->searchIconSymbol(), QStringLiteral("magnifyingglass"));
        QVERIFY(!w.bar->isIconPulsing());
        w.h.vm->setQueryText(QStringLiteral("a"));
        QVERIFY(w.h.timer->fire());
        QCOMPARE(w.bar->searchIconSymbol(), QStringLiteral("arrow.triangle.2.circlepath"));
        QVERIFY(w.bar->isIconPulsing());
        // The search is answered in two steps, rows first and then the total. The icon is checked
        // only after both.
        w.h.engine->last().reply(makeRows(1, 1));
        w.h.flush();
        w.h.engine->last().reply(qint64(1));
        w.h.flush();
        QCOMPARE(w.bar->searchIconSymbol(), QStringLiteral("magnifyingglass"));
        QVERIFY(!w.bar->isIconPulsing());
    }

    // Clicking a chip sets only the category; the active chip again assigns the same
    // filter (and so searches again); 全部 clears the category.
    void chipsSetAndClearCategory()
    {
        BarWindow w;
        // Like the search view, which takes focus for its own keys.
        w.window.setFocusPolicy(Qt::StrongFocus);
        QVERIFY(w.show());
        QCOMPARE(w.bar->chips().size(), 7);
        QCOMPARE(w.activeChips(), QList<FileTypeCategory>{FileTypeCategory::all});
        QTest::keyClicks(w.field(), QStringLiteral("photo"));
        // A size preset is set beforehand to show that a chip changes the category and leaves the
        // rest of the filter alone.
        SearchFilter filter;
        filter.sizePreset = SizePreset::small;
        w.h.vm->setFilter(filter);

        QTest::mouseClick(w.chip(FileTypeCategory::image), Qt::LeftButton);
        QCOMPARE(w.h.vm->filter().category, FileTypeCategory::image);
        QCOMPARE(w.h.vm->filter().sizePreset, SizePreset::small);
        QCOMPARE(w.h.vm->queryText(), QStringLiteral("photo"));
        QCOMPARE(w.activeChips(), QList<FileTypeCategory>{FileTypeCategory::image});
        QVERIFY(w.chip(FileTypeCategory::image)->isChecked());
        QVERIFY(w.field()->hasFocus()); // a click on a chip leaves focus in the field

        const int starts = w.h.timer->starts;
        QTest::mouseClick(w.chip(FileTypeCategory::image), Qt::LeftButton);
        // Clicking the active chip does not switch it off. It starts the debounce again, though
        // the filter has not changed.
        QCOMPARE(w.h.timer->starts, starts + 1);
        QCOMPARE(w.activeChips(), QList<FileTypeCategory>{FileTypeCategory::image});
        QVERIFY(w.chip(FileTypeCategory::image)->isChecked());

        QTest::mouseClick(w.chip(FileTypeCategory::all), Qt::LeftButton);
        QCOMPARE(w.h.vm->filter().category, FileTypeCategory::all);
        QCOMPARE(w.activeChips(), QList<FileTypeCategory>{FileTypeCategory::all});

        // A bookmark's archive category has no chip: none is active.
        filter.category = FileTypeCategory::archive;
        // The filter still carries the small size preset, now with a category that none of the
        // chips stands for.
        w.h.vm->setFilter(filter);
        QVERIFY(w.activeChips().isEmpty());
    }

    void filterButtonCountsPresets_data()
    {
        // The enums travel as plain ints, which QTest can store as they are, and the test casts
        // them back.
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("date");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accent");
        QTest::newRow("nothing") << int(FileTypeCategory::all) << int(SizePreset::any)
                                 << int(DatePreset::any) << QStringLiteral("筛选 ▾") << false;
        // The chips already show the category, so it does not add to the count; only size and date
        // do.
        QTest::newRow("category only") << int(FileTypeCategory::image) << int(SizePreset::any)
                                       << int(DatePreset::any) << QStringLiteral("筛选 ▾") << false;
        QTest::newRow("size") << int(FileTypeCategory::all) << int(SizePreset::huge)
                              << int(DatePreset::any) << QStringLiteral("筛选 (1) ▾") << true;
        QTest::newRow("size and date")
            << int(FileTypeCategory::all) << int(SizePreset::small) << int(DatePreset::week)
            << QStringLiteral("筛选 (2) ▾") << true;
        QTest::newRow("custom date")
            << int(FileTypeCategory::all) << int(SizePreset::any) << int(DatePreset::custom)
            << QStringLiteral("筛选 (1) ▾") << true;
    }
    void filterButtonCountsPresets()
    {
        QFETCH(int, category);
        QFETCH(int, size);
        QFETCH(int, date);
        QFETCH(QString, text);
        QFETCH(bool, accent);
        BarWindow w;
        // The window is never shown here: label, accessible name and colour follow the filter
        // without it.
        SearchFilter filter;
        filter.category = FileTypeCategory(category);
        filter.sizePreset = SizePreset(size);
        filter.datePreset = DatePreset(date);
        w.h.vm->setFilter(filter);
        QCOMPARE(w.bar->filterButton()->label(), text);
        QCOMPARE(w.bar->filterButton()->accessibleName(), text);
        // The accent colour goes with a count above zero and the muted one with none.
        QCOMPARE(w.bar->filterButton()->look().foreground,
                 accent ? ZT::zt().accent : ZT::zt().textSecondary);
    }

    void togglesAnnounceTheirState()
    {
        BarWindow w;
        QVERIFY(w.show());
        QSignalSpy filters(w.bar, &SearchBarView::showFiltersChanged);
        QSignalSpy bookmarks(w.bar, &SearchBarView::showBookmarksChanged);
        QTest::mouseClick(w.bar->filterButton(), Qt::LeftButton);
        QTest::mouseClick(w.bar->bookmarksButton(), Qt::LeftButton);
        QVERIFY(w.bar->showFilters());
        QVERIFY(w.bar->showBookmarks());
        QVERIFY(w.bar->bookmarksButton()->isChecked());
        QTest::mouseClick(w.bar->filterButton(), Qt::LeftButton);
        // Two clicks open and close the panel, with one signal each; the last one carries false.
        QCOMPARE(filters.size(), 2);
        QCOMPARE(filters.last().at(0).toBool(), false);
        QCOMPARE(bookmarks.size(), 1);
        // The owner closes the sidebar (a bookmark was applied).
        w.bar->setShowBookmarks(false);
        // Closing from code sends the signal too and unchecks the button, so other listeners stay
        // in step with the bar.
        QCOMPARE(bookmarks.size(), 2);
        QVERIFY(!w.bar->bookmarksButton()->isChecked());
        QCOMPARE(w.bar->bookmarksButton()->accessibleName(), QStringLiteral("搜索书签"));
        QCOMPARE(w.bar->settingsButton()->toolTip(), QStringLiteral("设置"));
    }

    void settingsButtonOnlyPosts()
    {
        BarWindow w;
        QVERIFY(w.show());
        // Gives the observer an owner, which ties the subscription to this test's scope.
        QObject context;
        int posts = 0;
        w.notifications.observe(NotificationCenter::showSettingsWindow(), &context,
                                [&](const QVariant&) { ++posts; });
        const int starts = w.h.timer->starts;
        QTest::mouseClick(w.bar->settingsButton(), Qt::LeftButton);
        // Retries, so the notice may also arrive through the event loop. The remaining checks make
        // sure that the click starts no search and opens neither panel.
        QTRY_COMPARE(posts, 1);
        QCOMPARE(w.h.timer->starts, starts);
        QVERIFY(!w.bar->showBookmarks());
        QVERIFY(!w.bar->showFilters());
    }

    // Choosing a recent search (a click right of its text) puts it in the focused field.
    void recentSearchShowsInField()
    {
        BarWindow w;
        // A completed search is what puts a text among the recent ones. Clearing the query
        // afterwards leaves the field empty while the entry stays.
        w.h.completeSearch(QStringLiteral("quarterly report"), makeRows(1, 2), 2);
        w.h.vm->setQueryText(QString());
        EmptyBookmarkChipSource noBookmarks;
        // The callback sets the text in the view model only, so the field can learn of it from the
        // model alone.
        auto* start = new EmptyStateView(
            *w.h.vm, noBookmarks, [&](const QString& text) { w.h.vm->setQueryText(text); }, {},
            &w.window);
        w.window.layout()->addWidget(start);
        QVERIFY(w.show());
        QTest::keyClicks(w.field(), QStringLiteral("q"));
        // The field has now been typed into and is empty again. The "q" was never searched for, as
        // the timer was not fired, so there is still just one recent entry.
        QTest::keyClick(w.field(), Qt::Key_Backspace);
        QCOMPARE(start->recentRows().size(), 1);
        RecentSearchRow* row = start->recentRows().first();
        // Five pixels from the right edge, so the whole row has to react and not only its text.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 5, row->height() / 2));
        QCOMPARE(w.h.vm->queryText(), QStringLiteral("quarterly report"));
        QCOMPARE(w.field()->text(), QStringLiteral("quarterly report"));
        QVERIFY(w.field()->hasFocus());
        // The next keystroke edits that text.
        QTest::keyClick(w.field(), Qt::Key_S);
        // The "s" lands at the end, so the caret has to follow the inserted text.
        QCOMPARE(w.h.vm->queryText(), QStringLiteral("quarterly reports"));
    }
};

QTEST_MAIN(tst_SearchBarView)
#include "tst_SearchBarView.moc"
