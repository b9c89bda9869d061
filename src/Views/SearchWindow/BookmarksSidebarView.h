#pragma once

#include "Models/Bookmark.h"

#include <functional>
#include <optional>
#include <QPointer>
#include <QSet>
#include <QTreeWidget>
#include <QWidget>

class QMenu;
class QToolButton;

namespace zs {

class AddBookmarkSheet;
class BookmarkViewModel;
class RenameCategorySheet;
class SearchViewModel;

// The sections of the sidebar: one header item per category with its bookmarks as
// children. Rows can be dragged only within their own section; a drop reports the
// moved rows' offsets and the destination offset, both counted before the move in
// that section's rows.
class BookmarkSectionList final : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kBookmarkRole = Qt::UserRole + 1;
    static constexpr int kCategoryRole = Qt::UserRole + 2;
    static QString mimeType() { return QStringLiteral("application/x-zentrova-bookmark-rows"); }

    explicit BookmarkSectionList(QWidget* parent);

    // What a drag of `rows` (one section's bookmark items) carries.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& rows) const override;
    QStringList mimeTypes() const override { return {mimeType()}; }

    // The section and destination offset a drop at `pos` (viewport coordinates) would
    // go to; none outside every section.
    struct DropTarget {
        int section = -1;
        int destination = 0;
        int lineY = 0;
    };
    std::optional<DropTarget> dropTarget(const QPoint& pos) const;

signals:
    void moveRequested(const QUuid& categoryID, const QSet<int>& from, int to);
    void bookmarkChosen(const zs::SearchBookmark& bookmark);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The category and rows of a drag's data; none for anything else.
    struct DraggedRows {
        QUuid categoryID;
        QSet<int> rows;
    };
    static std::optional<DraggedRows> readDragged(const QMimeData* data);
    std::optional<DropTarget> acceptableTarget(const QDropEvent* event) const;

    int m_dropLineY = -1;
};

// The bookmarks column of the search panel: header with "新建书签", the sections, and
// the "新建分类" footer. Every change goes through the bookmark view model; a click on a
// row hands its bookmark to `onSelect` (the search view applies it and hides this).
class BookmarksSidebarView final : public QWidget {
    Q_OBJECT
public:
    using OnSelect = std::function<void(const SearchBookmark&)>;

    BookmarksSidebarView(BookmarkViewModel& bookmarks, SearchViewModel& search, OnSelect onSelect,
                         QWidget* parent = nullptr);
    ~BookmarksSidebarView() override;

    BookmarkSectionList* list() const { return m_list; }
    QToolButton* newBookmarkButton() const { return m_newBookmark; }
    QToolButton* newCategoryButton() const { return m_newCategory; }
    // The menu of a category's section header; none for "未分类" and unknown ids.
    QMenu* categoryMenu(const QUuid& categoryID) const;
    // The context menu of a bookmark row.
    QMenu* rowMenu(const QUuid& bookmarkID);

    // "新建书签": takes the search as the pending bookmark and opens the add sheet.
    AddBookmarkSheet* openNewBookmarkSheet();
    // "重命名": opens the rename sheet for `category` with its current name.
    RenameCategorySheet* openRenameSheet(const BookmarkCategory& category);
    AddBookmarkSheet* addSheet() const { return m_addSheet; }
    RenameCategorySheet* renameSheet() const { return m_renameSheet; }
    std::optional<BookmarkCategory> editingCategory() const { return m_editingCategory; }

private:
    void rebuild();
    QWidget* sectionHeader(const BookmarkCategory& category);
    void showRowMenu(const QPoint& pos);

    BookmarkViewModel& m_bookmarks;
    SearchViewModel& m_search;
    OnSelect m_onSelect;
    BookmarkSectionList* m_list = nullptr;
    QToolButton* m_newBookmark = nullptr;
    QToolButton* m_newCategory = nullptr;
    QHash<QUuid, QMenu*> m_categoryMenus;
    QPointer<QMenu> m_rowMenu;
    QPointer<AddBookmarkSheet> m_addSheet;
    QPointer<RenameCategorySheet> m_renameSheet;
    std::optional<BookmarkCategory> m_editingCategory;
};

} // namespace zs
