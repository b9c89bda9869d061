#pragma once

#include "Models/Bookmark.h"
#include "Views/SearchWindow/BookmarkSheets.h"

#include <optional>
#include <QPointer>
#include <QWidget>

class QListWidget;
class QMenu;
class QSplitter;
class QToolButton;

namespace zs {

class BookmarkViewModel;

// The "书签" tab of the settings window: the categories on the left, the bookmarks of
// the chosen category (all of them when none is chosen) on the right. The chosen
// category is the view model's selectedCategoryID, so it outlives this widget; the
// chosen bookmark is this widget's own and only the right-hand list or the trash
// button changes it.
class BookmarkSettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit BookmarkSettingsView(BookmarkViewModel& bookmarks, QWidget* parent = nullptr);
    ~BookmarkSettingsView() override;

    QListWidget* categoryList() const { return m_categories; }
    QListWidget* bookmarkList() const { return m_bookmarkList; }
    QToolButton* newCategoryButton() const { return m_newCategory; }
    QToolButton* deleteButton() const { return m_delete; }
    QSplitter* splitter() const { return m_splitter; }
    std::optional<SearchBookmark> selectedBookmark() const { return m_selectedBookmark; }
    // The context menu of the right-hand row of `bookmarkID`.
    QMenu* rowMenu(const QUuid& bookmarkID);
    // The new-category sheet (the rename sheet with an empty text).
    RenameCategorySheet* openNewCategorySheet();
    RenameCategorySheet* newCategorySheet() const { return m_newCategorySheet; }

private:
    void rebuildCategories();
    void rebuildBookmarks();
    void setSelectedBookmark(const std::optional<SearchBookmark>& bookmark);

    BookmarkViewModel& m_vm;
    QSplitter* m_splitter = nullptr;
    QListWidget* m_categories = nullptr;
    QListWidget* m_bookmarkList = nullptr;
    QToolButton* m_newCategory = nullptr;
    QToolButton* m_delete = nullptr;
    QPointer<QMenu> m_rowMenu;
    QPointer<RenameCategorySheet> m_newCategorySheet;
    std::optional<SearchBookmark> m_selectedBookmark;
};

} // namespace zs
