/*
 * Checks the view model that holds bookmarks and categories: numbering, display order, moves,
 * deletion, selection, the pending bookmark, and what each change writes to disk. Two orders run
 * through the tests. storedNames() gives the list as held and saved, while names() gives the
 * display order, sorted by sortOrder with ties left in stored order. Additions and deletions can
 * make the two drift apart, and a move brings them together by renumbering from 0. As a category
 * argument, std::nullopt means all bookmarks and a null QUuid means the uncategorized ones.
 */
#include "support/TestSupport.h"
#include "support/ui/BookmarkTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace zs;
using zs::test::BookmarkFixture;

namespace {
// Gives the sortOrder values in the order of the list passed in, without sorting, so gaps and
// repeats stay visible.
QList<qint64> numbers(const QList<SearchBookmark>& bookmarks)
{
    QList<qint64> out;
    for (const SearchBookmark& b : bookmarks)
        out << b.sortOrder;
    return out;
}
} // namespace

class tst_BookmarkViewModel : public QObject {
    Q_OBJECT
private slots:
    void firstStartWritesNothing()
    {
        BookmarkFixture f;
        QVERIFY(f.vm->bookmarks().isEmpty());
        QCOMPARE(f.vm->categories(), QList<BookmarkCategory>{BookmarkCategory::uncategorized()});
        QCOMPARE(f.vm->selectedCategoryID(), std::nullopt);
        QCOMPARE(f.vm->pendingBookmarkQuery(), QString());
        QCOMPARE(f.vm->pendingBookmarkFilter(), SearchFilter::empty());
        // The default category exists in memory only until the first change.
        QVERIFY(f.files().isEmpty());

        const QUuid work = f.addCategory(QStringLiteral("工作"));
        // Adding a category saves both lists, so an empty bookmarks file appears beside it.
        QCOMPARE(f.files(), QStringList({"bookmarks.json", "categories.json"}));
        QCOMPARE(f.contents("bookmarks.json"), QByteArray("[]"));
        const auto stored = decodeCategories(f.contents("categories.json"));
        QVERIFY(stored);
        QCOMPARE(*stored, f.vm->categories());
        // The number is the count before the addition: the uncategorized entry takes 0, so the
        // first user category gets 1.
        QCOMPARE(stored->at(1), (BookmarkCategory{work, QStringLiteral("工作"), 1}));
    }

    void listsSurviveARestart()
    {
        BookmarkFixture f;
        const QUuid work = f.addCategory(QStringLiteral("工作"));
        SearchFilter filter;
        filter.category = FileTypeCategory::image;
        // Half a second past the full second, so a format that dropped milliseconds would fail the
        // comparison after the restart.
        filter.customFromDate = QDateTime::fromMSecsSinceEpoch(1600000000500, Qt::UTC);
        f.addBookmark(QStringLiteral("照片"), work, QStringLiteral("*.jpg"), filter);
        f.addBookmark({}, {}, QStringLiteral("notes"));
        const auto bookmarks = f.vm->bookmarks();
        const auto categories = f.vm->categories();
        // The expected time is fixed and has 250 ms, so creation time comes from the fixture and
        // not from the system clock.
        QCOMPARE(bookmarks.at(0).createdAt,
                 QDateTime(QDate(2026, 12, 19), QTime(9, 30, 0, 250), Qt::UTC));
        f.reopen();
        QCOMPARE(f.vm->bookmarks(), bookmarks);
        QCOMPARE(f.vm->categories(), categories);
    }

    // A name that is not empty wins, then the query, then a fixed default text. The test is for
    // emptiness and nothing is trimmed, so a single blank counts as a name.
    void namesOfNewBookmarks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "新书签";
        QTest::newRow("query only") << ""
                                    << "report"
                                    << "report";
        QTest::newRow("blank name kept") << " "
                                         << "report"
                                         << " ";
        QTest::newRow("name") << "周报"
                              << "report"
                              << "周报";
    }
    void namesOfNewBookmarks()
    {
        QFETCH(QString, name);
        QFETCH(QString, query);
        QFETCH(QString, expected);
        BookmarkFixture f;
        QSignalSpy changed(f.vm.get(), &BookmarkChipSource::bookmarksChanged);
        f.vm->addBookmark(name, query, SearchFilter::empty(), QUuid());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.vm->bookmarks().at(0).name, expected);
        QCOMPARE(f.vm->bookmarks().at(0).query, query);
        // The saved file is decoded and compared as a whole record, which covers the fields not
        // named above.
        QCOMPARE(decodeBookmarks(f.contents("bookmarks.json"))->at(0), f.vm->bookmarks().at(0));
    }

    // Additions number by the count and deletions leave gaps, so a new bookmark can land
    // between old ones.
    void deleteTwoOfFourThenAdd()
    {
        BookmarkFixture f;
        QList<QUuid> ids;
        for (const char* name : {"b0", "b1", "b2", "b3"})
            ids << f.addBookmark(QString::fromLatin1(name));
        // The count before each addition is its number: 0, 1, 2, 3.
        QCOMPARE(numbers(f.vm->bookmarks()), QList<qint64>({0, 1, 2, 3}));
        f.vm->deleteBookmark(ids.at(0));
        f.vm->deleteBookmark(ids.at(1));
        QCOMPARE(numbers(f.vm->bookmarks()), QList<qint64>({2, 3}));
        f.addBookmark(QStringLiteral("new"));
        // Two bookmarks remain, so the new one gets 2, the number b2 already has. Stored last, it
        // still sorts before b3, which has 3, and after b2 because the tie keeps stored order.
        QCOMPARE(numbers(f.vm->bookmarks()), QList<qint64>({2, 3, 2}));
        QCOMPARE(f.names(QUuid()), QStringList({"b2", "new", "b3"}));
        QCOMPARE(f.names(std::nullopt), QStringList({"b2", "new", "b3"}));

        // A move works on that display order and renumbers everything.
        f.vm->moveBookmarks({2}, 0, QUuid());
        // Offset 2 in the display order b2, new, b3 is b3; in the stored order it would have been
        // "new". The stored list now follows the display.
        QCOMPARE(f.storedNames(), QStringList({"b3", "b2", "new"}));
        QCOMPARE(numbers(f.vm->bookmarks()), QList<qint64>({0, 1, 2}));
    }

    // Loading keeps the file's order and numbers as they are; sorting happens for display. With 5,
    // 1, 1, -3 the negative number comes first and the two equal ones stay in file order, which
    // calls for a stable sort.
    void equalNumbersKeepStoredOrder()
    {
        BookmarkFixture f;
        auto record = [](const char* name, qint64 order) {
            SearchBookmark b;
            b.id = QUuid::createUuid();
            b.name = QString::fromLatin1(name);
            b.createdAt = QDateTime::currentDateTimeUtc();
            b.sortOrder = order;
            return b;
        };
        QVERIFY(test::writeFile(f.path("bookmarks.json"),
                                encodeBookmarks({record("late", 5), record("first", 1),
                                                 record("second", 1), record("neg", -3)})));
        f.reopen();
        QCOMPARE(f.storedNames(), QStringList({"late", "first", "second", "neg"}));
        QCOMPARE(f.names(QUuid()), QStringList({"neg", "first", "second", "late"}));
    }

    // Sections interleave in the overall order: A x1 B x2 C y1, with A B C in one
    // category, x1 x2 in another and y1 uncategorized.
    void moveWithinOneCategory_data()
    {
        QTest::addColumn<int>("section"); // 0: A B C, 1: x1 x2, 2: y1
        QTest::addColumn<QList<int>>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        auto row = [](const char* name, int section, QList<int> from, int to, const char* order) {
            QTest::newRow(name) << section << from << to
                                << QString::fromLatin1(order).split(QLatin1Char(' '));
        };
        // Only the places held by the section are refilled. A B C sit at positions 0, 2 and 4 and
        // become C A B there, while x1, x2 and y1 stay where they are.
        row("last to top", 0, {2}, 0, "C x1 A x2 B y1");
        row("first to end", 0, {0}, 3, "B x1 C x2 A y1");
        row("first onto itself", 0, {0}, 0, "A x1 B x2 C y1");
        row("first before second: no change", 0, {0}, 1, "A x1 B x2 C y1");
        row("first past second", 0, {0}, 2, "B x1 A x2 C y1");
        row("middle to end", 0, {1}, 3, "A x1 C x2 B y1");
        row("two apart to 1", 0, {0, 2}, 1, "A x1 C x2 B y1");
        row("lower two to top", 0, {1, 2}, 0, "B x1 C x2 A y1");
        // Both moved rows lie above gap 3, so it becomes 1: B is left and A C go after it.
        row("outer two to end", 0, {0, 2}, 3, "B x1 A x2 C y1");
        // Gap 2 has two moved rows above it and becomes 0, so the order does not change.
        row("all three to 2", 0, {0, 1, 2}, 2, "A x1 B x2 C y1");
        row("other section", 1, {1}, 0, "A x2 B x1 C y1");
        row("single row", 2, {0}, 1, "A x1 B x2 C y1");
        row("offset out of range ignored", 0, {7}, 0, "A x1 B x2 C y1");
        // A section of three has 3 as its last gap, so 9 acts like 3 and gives the same result as
        // "first to end".
        row("destination past the end clamped", 0, {0}, 9, "B x1 C x2 A y1");
        row("no offsets", 0, {}, 0, "A x1 B x2 C y1");
    }
    void moveWithinOneCategory()
    {
        QFETCH(int, section);
        QFETCH(QList<int>, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        BookmarkFixture f;
        const QUuid letters = f.addCategory(QStringLiteral("letters"));
        const QUuid xs = f.addCategory(QStringLiteral("xs"));
        f.addBookmark("A", letters);
        f.addBookmark("x1", xs);
        f.addBookmark("B", letters);
        f.addBookmark("x2", xs);
        f.addBookmark("C", letters);
        f.addBookmark("y1", QUuid());
        // Indexed by the section column of the table, so the order here must match the one given
        // there.
        const QUuid ids[] = {letters, xs, QUuid()};

        // A set has no order of its own, so moved rows have to keep the order they had in the
        // list.
        f.vm->moveBookmarks(QSet<int>(from.cbegin(), from.cend()), to, ids[section]);
        QCOMPARE(f.storedNames(), expected);
        // All six bookmarks are renumbered, not just the section that moved, and so the display
        // order of the full list equals the stored one below.
        QCOMPARE(numbers(f.vm->bookmarks()), QList<qint64>({0, 1, 2, 3, 4, 5}));
        QCOMPARE(f.vm->bookmarks(std::nullopt), f.vm->bookmarks());
        QCOMPARE(*decodeBookmarks(f.contents("bookmarks.json")), f.vm->bookmarks());
    }

    void deleteCategoryRules()
    {
        BookmarkFixture f;
        const QUuid work = f.addCategory(QStringLiteral("工作"));
        const QUuid home = f.addCategory(QStringLiteral("家"));
        f.addBookmark("u0");
        f.addBookmark("w1", work);
        f.addBookmark("h2", home);
        f.addBookmark("w3", work);
        f.vm->setSelectedCategoryID(work);

        f.vm->deleteCategory(work);
        QCOMPARE(f.vm->categories().size(), 2);
        QCOMPARE(f.vm->categories().at(1).id, home);
        // Deleting a category deletes none of its bookmarks and does not change their places or
        // numbers. w1 and w3 turn up among the uncategorized ones two lines down.
        QCOMPARE(f.storedNames(), QStringList({"u0", "w1", "h2", "w3"}));
        QCOMPARE(numbers(f.vm->bookmarks()), QList<qint64>({0, 1, 2, 3}));
        QCOMPARE(f.names(QUuid()), QStringList({"u0", "w1", "w3"}));
        // The selection is left alone and still holds the deleted id. No bookmark carries that id
        // any longer, so the list for it is empty.
        QCOMPARE(f.vm->selectedCategoryID(), std::optional<QUuid>(work));
        QVERIFY(f.vm->bookmarks(work).isEmpty());
        QCOMPARE(*decodeCategories(f.contents("categories.json")), f.vm->categories());

        // Refused operations write nothing: with the files gone, they stay gone.
        QVERIFY(QFile::remove(f.path("bookmarks.json")));
        QVERIFY(QFile::remove(f.path("categories.json")));
        QSignalSpy categories(f.vm.get(), &BookmarkViewModel::categoriesChanged);
        // The null id stands for the uncategorized entry, which cannot be deleted, and the random
        // id in the rename matches no category.
        f.vm->deleteCategory(QUuid());
        f.vm->renameCategory(QUuid::createUuid(), QStringLiteral("x"));
        QVERIFY(f.files().isEmpty());
        QCOMPARE(categories.count(), 0);
        QCOMPARE(f.vm->categories().at(0), BookmarkCategory::uncategorized());

        // Deleting a bookmark that is not there still writes both files.
        QSignalSpy bookmarks(f.vm.get(), &BookmarkChipSource::bookmarksChanged);
        // Unlike the refused category calls, this one saves even though it finds nothing; just the
        // signal is left out.
        f.vm->deleteBookmark(QUuid::createUuid());
        QCOMPARE(bookmarks.count(), 0);
        QCOMPARE(f.files(), QStringList({"bookmarks.json", "categories.json"}));
    }

    void renameCategoryRules()
    {
        BookmarkFixture f;
        const QUuid a = f.addCategory(QStringLiteral("新分类"));
        // Names may repeat. The id tells categories apart, so renaming the first leaves the second
        // as it was.
        const QUuid b = f.addCategory(QStringLiteral("新分类"));
        QVERIFY(a != b);
        // An empty category name is taken as given, with no default text as for bookmarks.
        f.vm->renameCategory(a, QString());
        QCOMPARE(f.vm->categories().at(1).name, QString());
        QCOMPARE(f.vm->categories().at(2).name, QStringLiteral("新分类"));
        // The uncategorized entry can be renamed although it cannot be deleted.
        f.vm->renameCategory(QUuid(), QStringLiteral("其他"));
        QCOMPARE(f.vm->categories().at(0).name, QStringLiteral("其他"));
        QCOMPARE(decodeCategories(f.contents("categories.json"))->at(1).name, QString());
    }

    void storedCategoryFallbacks()
    {
        BookmarkFixture f;
        // An empty array decodes without error, but the view model still needs a category to show,
        // so it fills in the default one in memory. The file keeps its "[]" until the next change.
        QVERIFY(test::writeFile(f.path("categories.json"), "[]"));
        f.reopen();
        QCOMPARE(f.vm->categories(), QList<BookmarkCategory>{BookmarkCategory::uncategorized()});
        QCOMPARE(f.contents("categories.json"), QByteArray("[]"));
        f.addBookmark("b");
        QCOMPARE(*decodeCategories(f.contents("categories.json")),
                 QList<BookmarkCategory>{BookmarkCategory::uncategorized()});

        // Only user categories: kept as they are; the all-zero bookmarks stay listed.
        const QByteArray own =
            R"([{"id":"11111111-2222-3333-4444-555555555555","name":"own","sortOrder":4}])";
        QVERIFY(test::writeFile(f.path("categories.json"), own));
        f.reopen();
        // The default entry is added for an empty list only. Here one category is stored, so none
        // is added.
        QCOMPARE(f.vm->categories().size(), 1);
        QCOMPARE(f.vm->categories().at(0).name, QStringLiteral("own"));
        // Bookmark b has the null category id, which matches no stored category now, yet the list
        // of all bookmarks still includes it.
        QCOMPARE(f.names(std::nullopt), QStringList({"b"}));
        f.vm->addCategory(QStringLiteral("more"));
        // The new number is the count of categories, 1, and not one more than the highest number,
        // which would be 5.
        QCOMPARE(f.vm->categories().at(1).sortOrder, 1);
        QCOMPARE(decodeBookmarks(f.contents("bookmarks.json"))->size(), 1);
    }

    void selectionAndPendingSignalOnlyOnChange()
    {
        BookmarkFixture f;
        QSignalSpy selected(f.vm.get(), &BookmarkViewModel::selectedCategoryIDChanged);
        f.vm->setSelectedCategoryID(QUuid());
        f.vm->setSelectedCategoryID(QUuid());
        // Going from no selection to the null id is a change, because "all" and "uncategorized"
        // are different choices. The second, equal call sends nothing.
        QCOMPARE(selected.count(), 1);
        f.vm->setSelectedCategoryID(std::nullopt);
        QCOMPARE(selected.count(), 2);

        test::SearchFixture search;
        QSignalSpy pending(f.vm.get(), &BookmarkViewModel::pendingBookmarkChanged);
        f.vm->prepareNew(*search.vm);
        // A fresh search has the same empty query and filter as the pending bookmark, so nothing
        // changed and no signal is due.
        QCOMPARE(pending.count(), 0);
        SearchFilter filter;
        filter.sizePreset = SizePreset::large;
        search.vm->setQueryText(QStringLiteral("invoice"));
        search.vm->setFilter(filter);
        f.vm->prepareNew(*search.vm);
        // Query and filter both changed, but they are taken over together and announced once.
        QCOMPARE(pending.count(), 1);
        QCOMPARE(f.vm->pendingBookmarkQuery(), QStringLiteral("invoice"));
        QCOMPARE(f.vm->pendingBookmarkFilter(), filter);
        // Selecting a category and preparing a bookmark live in memory and never cause a save.
        QVERIFY(f.files().isEmpty());
    }

    void chipsAreTheFirstStoredBookmarks()
    {
        BookmarkFixture f;
        for (int i = 0; i < 7; ++i)
            f.addBookmark(QStringLiteral("b%1").arg(i), QUuid(), QStringLiteral("q%1").arg(i));
        // With seven bookmarks, offset 6 is the last one added. Moving it to the top shows that
        // the chips follow the stored order and not the time of creation.
        f.vm->moveBookmarks({6}, 0, QUuid());
        const QList<BookmarkChip> chips = f.vm->firstBookmarks(5);
        QCOMPARE(chips.size(), 5);
        QCOMPARE(chips.at(0).name, QStringLiteral("b6"));
        QCOMPARE(chips.at(0).query, QStringLiteral("q6"));
        // The last of five chips matches the fifth stored bookmark, so the list is cut at the end
        // and skips none.
        QCOMPARE(chips.at(4).id, f.vm->bookmarks().at(4).id);
        QCOMPARE(f.vm->firstBookmarks(0).size(), 0);
    }

    void applyingSetsTextAndFilter()
    {
        test::SearchFixture search;
        SearchBookmark b;
        b.query = QStringLiteral("*.pdf");
        b.filter.datePreset = DatePreset::week;
        QSignalSpy text(search.vm.get(), &SearchViewModel::queryTextChanged);
        applyBookmark(*search.vm, b);
        QCOMPARE(search.vm->queryText(), b.query);
        QCOMPARE(search.vm->filter(), b.filter);
        // Setting the text and the filter must not announce the text twice.
        QCOMPARE(text.count(), 1);
        // The running timer shows that applying a bookmark also schedules the search, without the
        // user typing anything.
        QVERIFY(search.timer->isActive());
    }
};

// No window or clipboard is used, so a QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(tst_BookmarkViewModel)
#include "tst_BookmarkViewModel.moc"
