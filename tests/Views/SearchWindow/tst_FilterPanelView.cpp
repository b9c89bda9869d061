/*
 * Tests two free functions that read and rewrite the match mode written into a query text, and the
 * filter panel built on them. The text functions run from data tables alone, without a window. The
 * panel tests build a fresh PanelWindow each, click its rows and read the result back from the
 * view model, then check that the rows' selection agrees. Nothing is shared between test
 * functions, so their order does not matter.
 */
#include "support/ui/SearchViewModelHarness.h"
#include "Views/Common/Icons.h"
#include "Views/SearchWindow/CapsuleButton.h"
#include "Views/SearchWindow/FilterPanelView.h"
#include "Views/SearchWindow/FilterRadioRow.h"
#include "Views/SearchWindow/MatchMode.h"

#include <QTest>

using namespace zs;
using zs::test::SearchViewModelHarness;

// Lets a MatchMode be stored in a test table column and fetched again with QFETCH.
Q_DECLARE_METATYPE(zs::MatchMode)

namespace {

// Harness and visible panel for one test.
struct PanelWindow {
    SearchViewModelHarness h;
    // Declared after the harness because the panel is built on the harness's view model; members
    // are destroyed in reverse, so the panel goes first.
    FilterPanelView panel{*h.vm};

    PanelWindow()
    {
        panel.resize(680, 260);
        // isVisible() on a child is true only when its ancestors are shown, so the reset button
        // checks need the panel on screen.
        panel.show();
    }

    // Joins every selected label, so one comparison also proves exclusivity: two selected rows
    // would give "a|b", and no selected row gives an empty string.
    QString selected(const QList<FilterRadioRow*>& rows) const
    {
        QStringList labels;
        for (FilterRadioRow* row : rows)
            if (row->isSelected())
                labels << row->label();
        return labels.join(QLatin1Char('|'));
    }
};

} // namespace

class tst_FilterPanelView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installIconThemeFallback(); }

    void currentMatchMode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<MatchMode>("mode");
        QTest::newRow("plain") << QStringLiteral("report") << MatchMode::contains;
        QTest::newRow("empty") << QString() << MatchMode::contains;
        QTest::newRow("star") << QStringLiteral("rep*") << MatchMode::wildcard;
        QTest::newRow("question mark") << QStringLiteral("a?c") << MatchMode::wildcard;
        QTest::newRow("r:") << QStringLiteral("r:^a") << MatchMode::regex;
        QTest::newRow("re:") << QStringLiteral("re:^a") << MatchMode::regex;
        // The prefix decides before the star is looked at, otherwise this would be a wildcard
        // query.
        QTest::newRow("r: with a star") << QStringLiteral("r:.*\\.pdf") << MatchMode::regex;
        QTest::newRow("capital R:") << QStringLiteral("R:x") << MatchMode::contains;
        QTest::newRow("blank before r:") << QStringLiteral(" r:x") << MatchMode::contains;
        QTest::newRow("r: not at the start") << QStringLiteral("bar:x") << MatchMode::contains;
    }
    void currentMatchMode()
    {
        QFETCH(QString, text);
        QFETCH(MatchMode, mode);
        // The zs:: is required: inside the class the bare name finds the test slot, which hides
        // the function.
        QCOMPARE(zs::currentMatchMode(text), mode);
    }

    // The expected texts follow one path: drop a leading r: or re:, trim spaces and tabs at both
    // ends, remove * and ?, then add the new mode's marks. "re: a?b " becomes " a?b ", then "ab",
    // then "*ab*".
    void switchMode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<MatchMode>("mode");
        QTest::addColumn<QString>("expected");
        const auto contains = MatchMode::contains;
        const auto wildcard = MatchMode::wildcard;
        const auto regex = MatchMode::regex;
        QTest::newRow("word to wildcard") << "report" << wildcard << "*report*";
        QTest::newRow("word to regex") << "report" << regex << "r:report";
        QTest::newRow("word to contains") << "report" << contains << "report";
        QTest::newRow("wrapped back to contains") << "*report*" << contains << "report";
        // With no word left the result is a single star, not the two that wrap a word.
        QTest::newRow("empty to wildcard") << "" << wildcard << "*";
        QTest::newRow("empty to regex") << "" << regex << "r:";
        QTest::newRow("empty to contains") << "" << contains << "";
        QTest::newRow("re: with blanks and ? to wildcard") << "re: a?b " << wildcard << "*ab*";
        // One prefix is removed, not a chain of them, so the inner r: survives.
        QTest::newRow("re: dropped before r:") << "re:r:x" << contains << "r:x";
        QTest::newRow("r: regex again loses its star") << "r:.*x" << regex << "r:.x";
        QTest::newRow("r: to wildcard") << "r:abc" << wildcard << "*abc*";
        // Prefixes are case-sensitive: R: counts as part of the word and gets a real prefix in
        // front.
        QTest::newRow("capital R: kept") << "R:x" << regex << "r:R:x";
        QTest::newRow("own wildcards replaced") << "a*b?c" << wildcard << "*abc*";
        QTest::newRow("blanks around to contains") << "  \tword \t " << contains << "word";
        QTest::newRow("blanks around to regex") << "\t word  " << regex << "r:word";
        QTest::newRow("blanks only to wildcard") << " \t " << wildcard << "*";
        QTest::newRow("inner blanks stay") << " two words " << wildcard << "*two words*";
        QTest::newRow("line breaks are not trimmed") << "\nword\n" << contains << "\nword\n";
        QTest::newRow("other white space stays")
            << QStringLiteral("\u3000词\u3000") << contains << QStringLiteral("\u3000词\u3000");
        QTest::newRow("blank after r: trimmed") << "r:  ^a" << regex << "r:^a";
    }
    void switchMode()
    {
        QFETCH(QString, text);
        QFETCH(MatchMode, mode);
        QFETCH(QString, expected);
        QCOMPARE(zs::switchMode(text, mode), expected);
    }

    // The rows follow the text as it changes, and clicking one rewrites the text,
    // also when its mode is already the current one.
    void modeRowsRewriteText()
    {
        PanelWindow w;
        QCOMPARE(w.panel.modeRows().size(), 3);
        w.h.vm->setQueryText(QStringLiteral("report"));
        QCOMPARE(w.selected(w.panel.modeRows()), QStringLiteral("包含（默认）"));
        QTest::mouseClick(w.panel.modeRows()[1], Qt::LeftButton);
        QCOMPARE(w.h.vm->queryText(), QStringLiteral("*report*"));
        QCOMPARE(w.selected(w.panel.modeRows()), QStringLiteral("通配符 (* ?)"));
        QTest::mouseClick(w.panel.modeRows()[2], Qt::LeftButton);
        QCOMPARE(w.h.vm->queryText(), QStringLiteral("r:report"));
        QCOMPARE(w.selected(w.panel.modeRows()), QStringLiteral("正则表达式"));
        // Clicking the current mode leaves the text as it was, so only the debounce timer's start
        // count can show that the click rewrote it.
        const int starts = w.h.timer->starts;
        QTest::mouseClick(w.panel.modeRows()[2], Qt::LeftButton);
        QCOMPARE(w.h.vm->queryText(), QStringLiteral("r:report"));
        QCOMPARE(w.h.timer->starts, starts + 1);
        QTest::mouseClick(w.panel.modeRows()[0], Qt::LeftButton);
        QCOMPARE(w.h.vm->queryText(), QStringLiteral("report"));
    }

    void presetRowsAndReset()
    {
        PanelWindow w;
        QCOMPARE(w.panel.sizeRows().size(), 7);
        QCOMPARE(w.panel.dateRows().size(), 6); // no row for custom
        QCOMPARE(w.selected(w.panel.sizeRows()), QStringLiteral("不限大小"));
        QCOMPARE(w.selected(w.panel.dateRows()), QStringLiteral("不限时间"));
        QVERIFY(!w.panel.resetButton()->isVisible());

        // Set before any filter is touched, so that the end of the reset can show the text was
        // left alone.
        w.h.vm->setQueryText(QStringLiteral("notes"));
        QTest::mouseClick(w.panel.dateRows()[1], Qt::LeftButton);
        QCOMPARE(w.h.vm->filter().datePreset, DatePreset::today);
        QCOMPARE(w.selected(w.panel.dateRows()), QStringLiteral("今天"));
        QVERIFY(w.panel.resetButton()->isVisible());
        // Row 0 is the unlimited choice; picking it brings the filter back to its default, which
        // hides the reset button again.
        QTest::mouseClick(w.panel.dateRows()[0], Qt::LeftButton);
        QVERIFY(!w.panel.resetButton()->isVisible());

        QTest::mouseClick(w.panel.sizeRows()[6], Qt::LeftButton);
        QCOMPARE(w.h.vm->filter().sizePreset, SizePreset::enormous);
        QCOMPARE(w.selected(w.panel.sizeRows()), QStringLiteral("1GB 以上"));

        // A category chosen in the search bar also shows the reset, which clears it too
        // and keeps the text.
        SearchFilter filter = w.h.vm->filter();
        // The filter now holds the size preset from the click above and this category, so the
        // reset has two settings to clear.
        filter.category = FileTypeCategory::video;
        w.h.vm->setFilter(filter);
        QTest::mouseClick(w.panel.resetButton(), Qt::LeftButton);
        QCOMPARE(w.h.vm->filter(), SearchFilter::empty());
        QCOMPARE(w.h.vm->queryText(), QStringLiteral("notes"));
        QVERIFY(!w.panel.resetButton()->isVisible());

        filter = SearchFilter::empty();
        filter.category = FileTypeCategory::image;
        w.h.vm->setFilter(filter);
        // The category alone is enough to show the button, with both presets at their defaults.
        QVERIFY(w.panel.resetButton()->isVisible());

        // A bookmark's custom date range selects no date row.
        filter.datePreset = DatePreset::custom;
        w.h.vm->setFilter(filter);
        QCOMPARE(w.selected(w.panel.dateRows()), QString());
    }

    // Each column lays its rows out without overlap in the panel's width.
    void rowsDoNotOverlap()
    {
        PanelWindow w;
        QList<QRect> boxes;
        for (const auto& rows : {w.panel.sizeRows(), w.panel.dateRows(), w.panel.modeRows()}) {
            for (FilterRadioRow* row : rows) {
                // Mapped into the panel's coordinates, since positions relative to different
                // parents could not be compared.
                const QRect box(row->mapTo(&w.panel, QPoint(0, 0)), row->size());
                QVERIFY2(w.panel.rect().contains(box), qPrintable(row->label()));
                // A row narrower than its size hint could cut its label even where nothing
                // overlaps.
                QVERIFY(row->width() >= row->sizeHint().width());
                // Each row is checked against all earlier ones, across columns too, so every pair
                // is compared once. Boxes that merely touch do not count as intersecting.
                for (const QRect& other : boxes)
                    QVERIFY2(!other.intersects(box), qPrintable(row->label()));
                boxes << box;
            }
        }
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(tst_FilterPanelView)
#include "tst_FilterPanelView.moc"
