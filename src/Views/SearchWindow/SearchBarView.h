#pragma once

#include "Core/Types/FileRecord.h"
#include "Core/Types/SearchModels.h"

#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QToolButton;

namespace zs {

class CapsuleButton;
class NotificationCenter;
class SearchTextField;
class SearchViewModel;
class TypeChip;

// One chip of the type row: its label and the category it selects.
struct TypeChipSpec {
    QString label;
    FileTypeCategory category;
};

// The seven chips of the search panel: 全部, 文件夹, 图片, 文档, 视频, 音频, 代码
// (archive and executable have none).
QList<TypeChipSpec> defaultTypeChips();

// The top strip of the search panel: a 64-pixel row with the query capsule (search
// icon, which pulses while a search runs; the query field; a clear button while there is
// text) and the bookmarks and settings buttons; a separator; a 40-pixel row of type
// chips that set the filter's category, with the filter button that tells how many size
// and date presets are active; a separator.
//
// Inputs: `searchVM`'s queryText and filter (read and written), and isSearching; it must
// outlive the bar. showBookmarks and showFilters are the panel's own view state, kept
// here: the buttons toggle them, the owner may set them, and every change is announced
// so the owner can slide the sidebar or the filter panel (180 ms) in or out. The
// settings button posts "ZentrovaSearch.showSettingsWindow" to `notifications` (which must
// outlive the bar) and changes nothing else. Main thread only.
class SearchBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSearchRowHeight = 64;
    static constexpr int kChipRowHeight = 40;

    SearchBarView(SearchViewModel& searchVM, NotificationCenter& notifications,
                  const QList<TypeChipSpec>& typeChips = defaultTypeChips(),
                  QWidget* parent = nullptr);

    bool showBookmarks() const { return m_showBookmarks; }
    void setShowBookmarks(bool show);
    bool showFilters() const { return m_showFilters; }
    void setShowFilters(bool show);

    // Size and date presets other than any (0 to 2); category and custom bounds don't count.
    static int activeFilterCount(const SearchFilter& filter);
    // "筛选 ▾", or "筛选 (n) ▾" for a count of 1 or more.
    static QString filterButtonText(int activeCount);

    SearchTextField* searchField() const { return m_field; }
    // The symbol the search icon shows now, and whether it pulses.
    QString searchIconSymbol() const { return m_iconSymbol; }
    bool isIconPulsing() const;
    QAbstractButton* clearButton() const;
    QToolButton* bookmarksButton() const { return m_bookmarksButton; }
    QToolButton* settingsButton() const { return m_settingsButton; }
    CapsuleButton* filterButton() const { return m_filterButton; }
    QList<TypeChip*> chips() const { return m_chips; }

signals:
    void showBookmarksChanged(bool show);
    void showFiltersChanged(bool show);

private:
    QWidget* buildSearchRow();
    QWidget* buildChipRow(const QList<TypeChipSpec>& typeChips);
    void refreshSearching();
    void refreshClearButton();
    void refreshFilter(bool animated);
    void refreshBookmarksButton();

    SearchViewModel& m_vm;
    NotificationCenter& m_notifications;
    bool m_showBookmarks = false;
    bool m_showFilters = false;
    QString m_iconSymbol;

    QLabel* m_icon = nullptr;
    QGraphicsOpacityEffect* m_iconOpacity = nullptr;
    QPropertyAnimation* m_pulse = nullptr;
    SearchTextField* m_field = nullptr;
    QAbstractButton* m_clear = nullptr;
    QToolButton* m_bookmarksButton = nullptr;
    QToolButton* m_settingsButton = nullptr;
    CapsuleButton* m_filterButton = nullptr;
    QList<TypeChip*> m_chips;
};

} // namespace zs
