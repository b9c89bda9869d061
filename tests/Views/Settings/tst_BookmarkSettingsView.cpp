/*
 * Drives the bookmark tab with real mouse clicks and checks the widgets, the view model and the
 * JSON file behind them. Each test builds its own TabFixture, which seeds two categories and four
 * bookmarks on disk, reopens the view model over them and shows a fresh view. A click on a
 * category sets the view model's selected id, and that id filters the bookmark list. The bookmark
 * chosen for deletion is tracked by the view apart from that filter, so several tests compare the
 * two. The window has to be exposed before clicks and visibility checks mean anything.
 */
#include "support/TestSupport.h"
#include "support/ui/BookmarkTestSupport.h"
#include "Views/Common/Icons.h"
#include "Views/SearchWindow/BookmarkSheets.h"
#include "Views/Settings/BookmarkSettingsView.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

using namespace zs;
using zs::test::BookmarkFixture;

namespace {

struct TabFixture {
    // The view is built on *bookmarks.vm. Members are destroyed in reverse order, so declaring the
    // fixture first makes the view go before the view model it uses.
    BookmarkFixture bookmarks;
    QUuid work, home;
    std::unique_ptr<BookmarkSettingsView> view;

    TabFixture()
    {
        work = bookmarks.addCategory(QStringLiteral("工作"));
        home = bookmarks.addCategory(QStringLiteral("家"));
        // Stored order w0 u0 h0 w1; display order by number h0 u0 w1 w0.
        auto bookmark = [](const char* name, const QUuid& category, qint64 order) {
            // A default-made category, as u0 gets, is a null QUuid and puts the bookmark under
            // 未分类.
            return SearchBookmark{QUuid::createUuid(),
                                  QString::fromUtf8(name),
                                  {},
                                  {},
                                  category,
                                  QDateTime::currentDateTimeUtc(),
                                  order};
        };
        // (A failed write shows as an empty list in every test.)
        test::writeFile(bookmarks.path("bookmarks.json"),
                        encodeBookmarks({bookmark("w0", work, 3), bookmark("u0", {}, 1),
                                         bookmark("h0", home, 0), bookmark("w1", work, 2)}));
        // The file was written behind the open view model, so it is reopened to load the four
        // bookmarks before build() takes a reference to it.
        bookmarks.reopen();
        build();
    }
    void build()
    {
        // On a second build() the new view is made before the old one is destroyed, so for a
        // moment both sit on the same view model.
        view = std::make_unique<BookmarkSettingsView>(*bookmarks.vm);
        view->resize(520, 360);
        view->show();
    }
    // Takes the names from the SearchBookmark that each row carries at Qt::UserRole + 2, so the
    // result is the filtered and sorted list as the widget holds it. The role has to match the one
    // the view stores under.
    QStringList shown() const
    {
        QStringList out;
        for (int i = 0; i < view->bookmarkList()->count(); ++i)
            out << view->bookmarkList()
                       ->item(i)
                       ->data(Qt::UserRole + 2)
                       .value<SearchBookmark>()
                       .name;
        return out;
    }
    QStringList categoryNames() const
    {
        QStringList out;
        for (int i = 0; i < view->categoryList()->count(); ++i)
            out << view->categoryList()->item(i)->text();
        return out;
    }
    // visualItemRect() answers in viewport coordinates, so the click goes to the viewport and not
    // to the list itself. The row has to exist and be in sight.
    void choose(QListWidget* list, int row)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
};

// Gives nullptr for an empty menu and also for two or more actions, so a test that uses the result
// also demands that the menu offers nothing else.
QAction* onlyAction(QMenu* menu)
{
    return menu->actions().size() == 1 ? menu->actions().at(0) : nullptr;
}

} // namespace

// There is no init() or cleanup(): each test keeps its TabFixture on the stack, so no state passes
// from one test or data row to the next.
class tst_BookmarkSettingsView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installIconThemeFallback(); }

    void firstShowListsEverything()
    {
        TabFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        QCOMPARE(f.categoryNames(), QStringList({"未分类", "工作", "家"}));
        // No selected row means no filter, not an empty list: all four bookmarks are expected
        // below.
        QVERIFY(f.view->categoryList()->selectedItems().isEmpty());
        QCOMPARE(f.shown(), QStringList({"h0", "u0", "w1", "w0"}));
        QVERIFY(!f.view->deleteButton()->isVisible());
        QCOMPARE(f.view->splitter()->count(), 2);
        QCOMPARE(f.view->splitter()->widget(0)->minimumWidth(), 140);
        QCOMPARE(f.view->splitter()->widget(0)->maximumWidth(), 180);
    }

    void choosingACategory()
    {
        TabFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        f.choose(f.view->categoryList(), 0);
        // 未分类 is a present but null id, which keeps just the bookmarks without a category. Having
        // no filter is a different value, std::nullopt, checked further down.
        QCOMPARE(f.bookmarks.vm->selectedCategoryID(), std::optional<QUuid>(QUuid()));
        QCOMPARE(f.shown(), QStringList({"u0"}));
        f.choose(f.view->categoryList(), 1);
        QCOMPARE(f.bookmarks.vm->selectedCategoryID(), std::optional<QUuid>(f.work));
        // Filtering keeps the order by number: w1 (2) comes before w0 (3), although the file holds
        // w0 first.
        QCOMPARE(f.shown(), QStringList({"w1", "w0"}));

        // The choice lives in the view model: a rebuilt tab shows it again.
        f.build();
        QCOMPARE(f.view->categoryList()->selectedItems().size(), 1);
        QCOMPARE(f.view->categoryList()->selectedItems().at(0)->text(), QStringLiteral("工作"));
        QCOMPARE(f.shown(), QStringList({"w1", "w0"}));
        QVERIFY(!f.view->selectedBookmark());

        // Clearing the selection lists everything again.
        f.view->categoryList()->clearSelection();
        QCOMPARE(f.bookmarks.vm->selectedCategoryID(), std::nullopt);
        QCOMPARE(f.shown().size(), 4);
    }

    void selectedBookmarkOutlivesCategoryChanges()
    {
        TabFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        f.choose(f.view->categoryList(), 1);
        f.choose(f.view->bookmarkList(), 1);
        // Row 1 counts within the filtered list w1, w0, hence w0.
        QCOMPARE(f.view->selectedBookmark()->name, QStringLiteral("w0"));
        QVERIFY(f.view->deleteButton()->isVisible());

        f.choose(f.view->categoryList(), 2); // 家: w0 is not listed
        QCOMPARE(f.shown(), QStringList({"h0"}));
        // The choice is not tied to a visible row: w0 is filtered out, yet it stays selected and
        // the button still acts on it.
        QCOMPARE(f.view->selectedBookmark()->name, QStringLiteral("w0"));
        QVERIFY(f.view->deleteButton()->isVisible());
        QTest::mouseClick(f.view->deleteButton(), Qt::LeftButton);
        QVERIFY(!f.view->selectedBookmark());
        QVERIFY(!f.view->deleteButton()->isVisible());
        // The file keeps its stored order w0 u0 h0 w1 less w0, not the display order h0 u0 w1.
        QCOMPARE(f.bookmarks.storedNames(), QStringList({"u0", "h0", "w1"}));
    }

    void contextMenuDeleteKeepsTheButton()
    {
        TabFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        f.choose(f.view->bookmarkList(), 0);
        // The id is copied now, because it serves both to open the row's menu and to compare after
        // the bookmark is gone.
        const QUuid h0 = f.view->selectedBookmark()->id;
        onlyAction(f.view->rowMenu(h0))->trigger();
        QCOMPARE(f.shown(), QStringList({"u0", "w1", "w0"}));
        // Deleting from the menu leaves selectedBookmark() alone, so the button stays up for a
        // bookmark that no longer exists.
        QVERIFY(f.view->deleteButton()->isVisible());
        QCOMPARE(f.view->selectedBookmark()->id, h0);

        // The button then deletes nothing, still writes, and hides.
        QVERIFY(QFile::remove(f.bookmarks.path("bookmarks.json")));
        QTest::mouseClick(f.view->deleteButton(), Qt::LeftButton);
        QVERIFY(!f.view->deleteButton()->isVisible());
        QCOMPARE(f.shown().size(), 3);
        QVERIFY(QFile::exists(f.bookmarks.path("bookmarks.json")));
    }

    void newCategorySheet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("added");
        // Just the empty text is refused on confirm. Two blanks count as a name and are not
        // trimmed.
        QTest::newRow("empty") << "" << true << false;
        QTest::newRow("blanks kept") << "  " << true << true;
        QTest::newRow("name") << "照片" << true << true;
        QTest::newRow("cancelled") << "照片" << false << false;
    }
    void newCategorySheet()
    {
        QFETCH(QString, text);
        QFETCH(bool, confirm);
        QFETCH(bool, added);
        TabFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        QTest::mouseClick(f.view->newCategoryButton(), Qt::LeftButton);
        RenameCategorySheet* sheet = f.view->newCategorySheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->windowTitle(), QStringLiteral("重命名分类"));
        QCOMPARE(sheet->nameField()->text(), QString());
        sheet->nameField()->setText(text);
        QTest::mouseClick(confirm ? sheet->confirmButton() : sheet->cancelButton(), Qt::LeftButton);
        // The fixture starts with three rows, 未分类, 工作 and 家, so a successful add makes four.
        QCOMPARE(f.view->categoryList()->count(), added ? 4 : 3);
        if (added) {
            QCOMPARE(f.categoryNames().constLast(), text);
            QCOMPARE(f.bookmarks.vm->categories().constLast().name, text);
            // The new category goes to the end without being selected, so the filter stays off.
            QVERIFY(f.view->categoryList()->selectedItems().isEmpty());
        }
    }

    void selectedCategoryDeletedElsewhere()
    {
        TabFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        f.choose(f.view->categoryList(), 2);
        f.bookmarks.vm->deleteCategory(f.home);
        QVERIFY(f.view->categoryList()->selectedItems().isEmpty());
        // The view model keeps the id of the deleted category. No bookmark matches it, so the list
        // is empty although no row looks selected.
        QCOMPARE(f.bookmarks.vm->selectedCategoryID(), std::optional<QUuid>(f.home));
        QVERIFY(f.shown().isEmpty());
        f.choose(f.view->categoryList(), 0);
        // With its category gone, h0 counts as uncategorised and joins u0, sorted 0 before 1.
        QCOMPARE(f.shown(), QStringList({"h0", "u0"}));
    }
};

// The generated .moc has to be included below because the Q_OBJECT class lives in a .cpp file, not
// in a header.
QTEST_MAIN(tst_BookmarkSettingsView)
#include "tst_BookmarkSettingsView.moc"
