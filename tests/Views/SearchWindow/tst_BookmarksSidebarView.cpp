/*
 * Tests the bookmarks sidebar together with the bookmark and search view models: sections, drag
 * reordering, clicks, the add and rename sheets, and the context menus. SidebarFixture fills the
 * store first, then creates the sidebar with a callback that applies a clicked bookmark to the
 * search and hides the sidebar. The drag tests send synthetic events to the list's viewport and
 * compare the emitted signal, the visible rows and the stored order. The sheet tests work through
 * the fields and keys, then read the result back from the view model.
 */
#include "support/TestSupport.h"
#include "support/ui/BookmarkTestSupport.h"
#include "Views/Common/Icons.h"
#include "Views/SearchWindow/BookmarkSheets.h"
#include "Views/SearchWindow/BookmarksSidebarView.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace zs;
using zs::test::BookmarkFixture;
using zs::test::SearchFixture;

namespace {

// A window holding the sidebar the way the search view does: a click applies the
// bookmark and hides the sidebar.
struct SidebarFixture {
    BookmarkFixture bookmarks;
    SearchFixture search;
    // Declared after the two view model fixtures, so it is destroyed before them, and the sidebar
    // it owns never outlives the models it refers to.
    QWidget window;
    // Owned by the window through the parent link, so the fixture has no delete of its own.
    BookmarksSidebarView* sidebar = nullptr;
    QList<SearchBookmark> chosen;
    QUuid work, home, empty;

    SidebarFixture()
    {
        // The list shows 未分类 first, so these three become sections 1, 2 and 3 in the order they
        // are added.
        work = bookmarks.addCategory(QStringLiteral("工作"));
        home = bookmarks.addCategory(QStringLiteral("家"));
        empty = bookmarks.addCategory(QStringLiteral("空"));
        // Interleaved in the overall order.
        bookmarks.addBookmark("w0", work, "report");
        // A null id stands for uncategorized. The overall order becomes w0, u0, w1, h0, w2, lost,
        // which puts the 工作 bookmarks at 0, 2 and 4.
        bookmarks.addBookmark("u0", QUuid());
        bookmarks.addBookmark("w1", work);
        bookmarks.addBookmark("h0", home);
        bookmarks.addBookmark("w2", work);
        // A fresh random id matches no category, so this bookmark exists in the store without
        // belonging to a section.
        bookmarks.addBookmark("lost", QUuid::createUuid());
        window.resize(220, 600);
        sidebar = new BookmarksSidebarView(
            *bookmarks.vm, *search.vm,
            [this](const SearchBookmark& b) {
                chosen << b;
                applyBookmark(*search.vm, b);
                sidebar->hide();
            },
            &window);
        sidebar->resize(220, 600);
        window.show();
    }

    BookmarkSectionList* list() const { return sidebar->list(); }
    QTreeWidgetItem* section(int i) const { return list()->topLevelItem(i); }
    // Reads the names from the bookmark stored in the rows' data, not from painted text. A section
    // without children gives an empty list.
    QStringList rows(int i) const
    {
        QStringList out;
        for (int r = 0; r < section(i)->childCount(); ++r)
            out << section(i)
                       ->child(r)
                       ->data(0, BookmarkSectionList::kBookmarkRole)
                       .value<SearchBookmark>()
                       .name;
        return out;
    }
    QString headerText(int i) const
    {
        // The header is a widget set on the item, so its text has to come from the label inside
        // that widget.
        return list()->itemWidget(section(i), 0)->findChild<QLabel*>()->text();
    }
};

QPoint pointIn(const QRect& rect, bool upperHalf)
{
    // Two pixels inside the edge, well away from the middle where "before" turns into "after".
    // QRect::bottom() is top + height - 1, so a row with top 40 and height 24 gives y = 42 or y =
    // 61.
    return {rect.center().x(), upperHalf ? rect.top() + 2 : rect.bottom() - 2};
}

// Sends a whole drag of `mime` to `pos` of the list's viewport; true when the drop was
// taken.
bool dropAt(BookmarkSectionList* list, QMimeData* mime, const QPoint& pos)
{
    // Item views receive drags on their viewport, and visualItemRect() uses viewport coordinates
    // as well, so positions need no mapping.
    QWidget* viewport = list->viewport();
    QDragEnterEvent enter(pos, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(pos, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // As in a real drag, no drop is delivered where the last move was refused.
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(pos), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

// Finds an entry by its exact visible text; null when there is none.
QAction* action(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

class tst_BookmarksSidebarView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installIconThemeFallback(); }

    void sectionsPerCategory()
    {
        SidebarFixture f;
        QCOMPARE(f.list()->topLevelItemCount(), 4);
        QCOMPARE(f.headerText(0), QStringLiteral("未分类"));
        QCOMPARE(f.headerText(1), QStringLiteral("工作"));
        QCOMPARE(f.rows(0), QStringList({"u0"}));
        QCOMPARE(f.rows(1), QStringList({"w0", "w1", "w2"}));
        QCOMPARE(f.rows(2), QStringList({"h0"}));
        QCOMPARE(f.rows(3), QStringList()); // an empty category: header only
        // "lost" names no category and is in no section.
        QCOMPARE(f.sidebar->categoryMenu(QUuid()), nullptr);
        QMenu* menu = f.sidebar->categoryMenu(f.work);
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("重命名"));
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("删除分类"));
        QCOMPARE(f.sidebar->newBookmarkButton()->toolTip(), QStringLiteral("新建书签"));
        QCOMPARE(f.sidebar->newCategoryButton()->text(), QStringLiteral("新建分类"));
    }

    void dragWithinSection_data()
    {
        QTest::addColumn<int>("dragged");   // row of the 工作 section
        QTest::addColumn<int>("targetRow"); // row hovered; -1: the section header
        QTest::addColumn<bool>("upperHalf");
        // The insertion position, counted while the dragged row is still in place: 0 to 3 for
        // three rows.
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("last onto the first's top")
            << 2 << 0 << true << 0 << QStringList{"w2", "w0", "w1"};
        // The header stands for the position before the first row.
        QTest::newRow("last onto the header")
            << 2 << -1 << false << 0 << QStringList{"w2", "w0", "w1"};
        // The lower half of row 2 means position 2 + 1 = 3. Once w0 is taken out, that position
        // becomes 2, the end of the section.
        QTest::newRow("first below the last")
            << 0 << 2 << false << 3 << QStringList{"w1", "w2", "w0"};
        QTest::newRow("first below the second")
            << 0 << 1 << false << 2 << QStringList{"w1", "w0", "w2"};
        // Position 1 becomes 0 once row 0 is taken out, so the order stays as it was. The move is
        // still signalled, since the test body expects one signal for this row too.
        QTest::newRow("first onto its own lower half")
            << 0 << 0 << false << 1 << QStringList{"w0", "w1", "w2"};
        QTest::newRow("middle onto the last's top")
            << 1 << 2 << true << 2 << QStringList{"w0", "w1", "w2"};
    }
    void dragWithinSection()
    {
        QFETCH(int, dragged);
        QFETCH(int, targetRow);
        QFETCH(bool, upperHalf);
        QFETCH(int, to);
        QFETCH(QStringList, order);
        SidebarFixture f;
        // The row rectangles used below depend on a finished layout, so the window has to be on
        // screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QSignalSpy moves(f.list(), &BookmarkSectionList::moveRequested);
        QTreeWidgetItem* work = f.section(1);
        // The list builds the data itself, so the drop is recognised as its own. The caller owns
        // the returned object.
        std::unique_ptr<QMimeData> mime(f.list()->mimeData({work->child(dragged)}));
        QTreeWidgetItem* target = targetRow < 0 ? work : work->child(targetRow);
        QVERIFY(dropAt(f.list(), mime.get(), pointIn(f.list()->visualItemRect(target), upperHalf)));
        QCOMPARE(moves.count(), 1);
        // The signal carries the category, the dragged rows as indexes within the section, and the
        // insertion position before removal.
        QCOMPARE(moves.at(0).at(0).toUuid(), f.work);
        QCOMPARE(moves.at(0).at(1).value<QSet<int>>(), QSet<int>{dragged});
        QCOMPARE(moves.at(0).at(2).toInt(), to);
        // Read straight after the drop: the signal, the model change and the refreshed list must
        // all follow within the event's handling.
        QCOMPARE(f.rows(1), order);
        QCOMPARE(f.rows(0), QStringList{"u0"});
        QCOMPARE(f.rows(2), QStringList{"h0"});
        // The others keep their places in the overall order.
        QCOMPARE(f.bookmarks.storedNames().at(1), QStringLiteral("u0"));
        QCOMPARE(f.bookmarks.storedNames().at(3), QStringLiteral("h0"));
        QCOMPARE(f.bookmarks.storedNames().at(5), QStringLiteral("lost"));
    }

    void dropInAnotherSectionIsRefused()
    {
        SidebarFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QSignalSpy moves(f.list(), &BookmarkSectionList::moveRequested);
        const QStringList before = f.bookmarks.storedNames();
        std::unique_ptr<QMimeData> mime(f.list()->mimeData({f.section(1)->child(0)}));
        // Refused over a row of another section, and below also over another section's header,
        // which within the own section would mean position 0.
        QVERIFY(!dropAt(f.list(), mime.get(),
                        pointIn(f.list()->visualItemRect(f.section(2)->child(0)), true)));
        QVERIFY(
            !dropAt(f.list(), mime.get(), pointIn(f.list()->visualItemRect(f.section(0)), false)));
        // Data from elsewhere is no drag of ours.
        QMimeData text;
        text.setText(QStringLiteral("w0"));
        // The 工作 header accepts a drag that the list started from this section, so the refusal
        // here can only come from the foreign data.
        QVERIFY(!dropAt(f.list(), &text, pointIn(f.list()->visualItemRect(f.section(1)), false)));
        QCOMPARE(moves.count(), 0);
        QCOMPARE(f.bookmarks.storedNames(), before);
    }

    void clickAppliesTheBookmark()
    {
        SidebarFixture f;
        SearchFilter filter;
        filter.category = FileTypeCategory::image;
        filter.datePreset = DatePreset::month;
        // Added after the sidebar was built, so the new row below also shows that the list follows
        // changes of the model.
        f.bookmarks.vm->addBookmark(QStringLiteral("照片"), QStringLiteral("*.png"), filter,
                                    f.home);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QCOMPARE(f.rows(2), QStringList({"h0", "照片"}));
        // The new bookmark is row 1 of 家, after h0.
        const QRect rect = f.list()->visualItemRect(f.section(2)->child(1));
        QTest::mouseClick(f.list()->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(f.chosen.size(), 1);
        QCOMPARE(f.search.vm->queryText(), QStringLiteral("*.png"));
        QCOMPARE(f.search.vm->filter(), filter);
        // Applying must also leave the timer running, not merely fill in the query and the filter.
        QVERIFY(f.search.timer->isActive());
        QVERIFY(!f.sidebar->isVisible());
        // A click on a section header applies nothing.
        f.sidebar->show();
        // The sidebar was hidden by the first click and had to be shown again. This click is sent
        // to the viewport itself, past the header widget that lies over the item.
        QTest::mouseClick(f.list()->viewport(), Qt::LeftButton, {},
                          f.list()->visualItemRect(f.section(1)).center());
        QCOMPARE(f.chosen.size(), 1);
    }

    void newBookmarkSavesTheSearchAsItStood()
    {
        SidebarFixture f;
        SearchFilter filter;
        filter.sizePreset = SizePreset::huge;
        // The search is set before the sheet opens, because opening is the moment at which query
        // and filter are taken over.
        f.search.vm->setQueryText(QStringLiteral("backup"));
        f.search.vm->setFilter(filter);
        QTest::mouseClick(f.sidebar->newBookmarkButton(), Qt::LeftButton);
        AddBookmarkSheet* sheet = f.sidebar->addSheet();
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->width(), 340);
        QCOMPARE(sheet->conditionLabel()->text(), QStringLiteral("backup"));
        // Uncategorized plus the three categories of the fixture, in the same order as the
        // sections, so index 2 is 家.
        QCOMPARE(sheet->categoryPicker()->count(), 4);
        QCOMPARE(sheet->categoryPicker()->currentText(), QStringLiteral("未分类"));
        QCOMPARE(sheet->nameField()->text(), QString());
        // Later edits of the search do not change what is saved.
        f.search.vm->setQueryText(QStringLiteral("other"));
        sheet->categoryPicker()->setCurrentIndex(2);
        sheet->nameField()->setText(QStringLiteral("备份"));
        QTest::keyClick(sheet->nameField(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!sheet->isVisible());
        // A new bookmark is appended, so it is the last one in the overall order.
        const SearchBookmark added = f.bookmarks.vm->bookmarks().constLast();
        QCOMPARE(added.name, QStringLiteral("备份"));
        QCOMPARE(added.query, QStringLiteral("backup"));
        QCOMPARE(added.filter, filter);
        QCOMPARE(added.categoryID, f.home);
        QCOMPARE(f.rows(2), QStringList({"h0", "备份"}));

        // The next sheet starts afresh, and an empty query shows as such.
        f.search.vm->setQueryText(QString());
        // The category and name chosen in the first sheet must not carry over to this one.
        AddBookmarkSheet* next = f.sidebar->openNewBookmarkSheet();
        QCOMPARE(next->categoryPicker()->currentText(), QStringLiteral("未分类"));
        QCOMPARE(next->conditionLabel()->text(), QStringLiteral("（无关键词）"));
        // Saved with the name left empty, which gives the default name. The filter is still the
        // one set at the start, as only the query has changed since.
        QTest::mouseClick(next->saveButton(), Qt::LeftButton);
        QCOMPARE(f.bookmarks.vm->bookmarks().constLast().name, QStringLiteral("新书签"));
        QCOMPARE(f.bookmarks.vm->bookmarks().constLast().filter, filter);
        QCOMPARE(f.bookmarks.vm->bookmarks().constLast().categoryID, QUuid());
    }

    void pickerWithoutUncategorized()
    {
        BookmarkFixture b;
        // The stored list has a single category and no uncategorized entry, so the picker has
        // nothing to preselect. The file must be in place before reopen() reads it.
        QVERIFY(test::writeFile(
            b.path("categories.json"),
            R"([{"id":"11111111-2222-3333-4444-555555555555","name":"own","sortOrder":0}])"));
        b.reopen();
        SearchFixture s;
        QWidget window;
        // Declared after its parent window, so it is destroyed first and the window does not try
        // to delete an object on the stack.
        AddBookmarkSheet sheet(*b.vm, &window);
        QCOMPARE(sheet.categoryPicker()->currentIndex(), -1);
        QCOMPARE(sheet.selectedCategoryID(), QUuid());
        // With nothing selected in the picker, saving must still work and fall back to the null
        // id.
        sheet.accept();
        QCOMPARE(b.vm->bookmarks().at(0).categoryID, QUuid());
    }

    void sheetsActOnlyWithControl_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("open"); // still open afterwards
        // Separate from "open" because Ctrl+Esc closes the sheet without saving.
        QTest::addColumn<bool>("saved");
        // The same five key combinations run against both sheets, ten rows in all, told apart by
        // the prefix in the row name.
        for (bool rename : {false, true}) {
            const char* sheet = rename ? "rename: " : "add: ";
            auto name = [&](const char* what) { return QByteArray(sheet) + what; };
            QTest::newRow(name("Return")) << rename << int(Qt::Key_Return) << 0 << true << false;
            QTest::newRow(name("Enter"))
                << rename << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << false;
            QTest::newRow(name("Esc")) << rename << int(Qt::Key_Escape) << 0 << true << false;
            QTest::newRow(name("Ctrl+Return"))
                << rename << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << true;
            QTest::newRow(name("Ctrl+Esc"))
                << rename << int(Qt::Key_Escape) << int(Qt::ControlModifier) << false << false;
        }
    }
    void sheetsActOnlyWithControl()
    {
        QFETCH(bool, rename);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, open);
        QFETCH(bool, saved);
        SidebarFixture f;
        Sheet* sheet = nullptr;
        QLineEdit* field = nullptr;
        if (rename) {
            // Index 0 is the uncategorized entry, so 工作 is at 1 here as in the list.
            auto* s = f.sidebar->openRenameSheet(f.bookmarks.vm->categories().at(1));
            QCOMPARE(s->nameField()->text(), QStringLiteral("工作"));
            QCOMPARE(s->nameField()->width(), 240);
            QCOMPARE(f.sidebar->editingCategory()->id, f.work);
            sheet = s;
            field = s->nameField();
        } else {
            auto* s = f.sidebar->openNewBookmarkSheet();
            sheet = s;
            field = s->nameField();
        }
        // A closed sheet may be deleted at any point, which turns this pointer null instead of
        // leaving it dangling.
        QPointer<Sheet> alive(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        field->setFocus();
        // Selecting first makes the typed text replace 工作; otherwise the result would be a mix of
        // both names.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("renamed"));
        const int before = int(f.bookmarks.vm->bookmarks().size());
        QTest::keyClick(field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Hidden and already deleted both count as closed. The null check comes first, so a
        // deleted sheet is not touched.
        QCOMPARE(bool(alive) && alive->isVisible(), open);
        if (rename) {
            QCOMPARE(f.bookmarks.vm->categories().at(1).name,
                     saved ? QStringLiteral("renamed") : QStringLiteral("工作"));
            // The category being edited is set exactly as long as the rename sheet is open,
            // whether it ends by saving or by cancelling.
            QCOMPARE(f.sidebar->editingCategory().has_value(), open);
        } else {
            QCOMPARE(int(f.bookmarks.vm->bookmarks().size()), before + (saved ? 1 : 0));
        }
    }

    // The search view drops the sidebar when it hides it; a sheet still open over the
    // window must not reach back into it.
    void sheetOutlivesTheSidebar()
    {
        SidebarFixture f;
        QPointer<RenameCategorySheet> sheet =
            f.sidebar->openRenameSheet(f.bookmarks.vm->categories().at(1));
        // Deleting a child removes it from its parent, so the window will not delete it a second
        // time. The pointer is cleared because it no longer refers to anything.
        delete f.sidebar;
        f.sidebar = nullptr;
        // Would be null if the sheet were a child of the sidebar and had been deleted along with
        // it.
        QVERIFY(sheet);
        sheet->nameField()->setText(QStringLiteral("later"));
        // The sheet must write to the view model on its own, without going through the sidebar
        // that opened it.
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QCOMPARE(f.bookmarks.vm->categories().at(1).name, QStringLiteral("later"));
    }

    void categoryMenuAndFooter()
    {
        SidebarFixture f;
        QMenu* menu = f.sidebar->categoryMenu(f.work);
        action(menu, QStringLiteral("重命名"))->trigger();
        RenameCategorySheet* sheet = f.sidebar->renameSheet();
        QVERIFY(sheet);
        sheet->nameField()->clear();
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        // An empty category name is stored as it is, unlike an empty bookmark name, which is
        // replaced by a default.
        QCOMPARE(f.bookmarks.vm->categories().at(1).name, QString());
        QCOMPARE(f.headerText(1), QString());

        // The menu is looked up again by id, so the test does not rely on the earlier menu pointer
        // surviving the rename.
        action(f.sidebar->categoryMenu(f.work), QStringLiteral("删除分类"))->trigger();
        QCOMPARE(f.list()->topLevelItemCount(), 3);
        // Deleting a category keeps its bookmarks as uncategorized ones. They merge by overall
        // order, so u0, stored at 1, lands between w0 at 0 and w1 at 2.
        QCOMPARE(f.rows(0), QStringList({"w0", "u0", "w1", "w2"}));

        // Two clicks create two categories with the same name: three sections remain after the
        // deletion, so the new ones are 3 and 4.
        QTest::mouseClick(f.sidebar->newCategoryButton(), Qt::LeftButton);
        QTest::mouseClick(f.sidebar->newCategoryButton(), Qt::LeftButton);
        QCOMPARE(f.list()->topLevelItemCount(), 5);
        QCOMPARE(f.headerText(3), QStringLiteral("新分类"));
        QCOMPARE(f.headerText(4), QStringLiteral("新分类"));
        // The menus belong to ids, not names, so equal names still give two different menus.
        QVERIFY(f.sidebar->categoryMenu(f.bookmarks.vm->categories().at(3).id) !=
                f.sidebar->categoryMenu(f.bookmarks.vm->categories().at(4).id));

        // The null id selects the uncategorized bookmarks, the first of which is now w0.
        const QUuid first = f.bookmarks.vm->bookmarks(QUuid()).at(0).id;
        action(f.sidebar->rowMenu(first), QStringLiteral("删除"))->trigger();
        QCOMPARE(f.rows(0), QStringList({"u0", "w1", "w2"}));
    }
};

QTEST_MAIN(tst_BookmarksSidebarView)
#include "tst_BookmarksSidebarView.moc"
