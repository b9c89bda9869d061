#pragma once

#include "Core/Types/SearchModels.h"
#include "Views/SearchWindow/MatchMode.h"

#include <QList>
#include <QWidget>

namespace zs {

class CapsuleButton;
class FilterRadioRow;
class SearchViewModel;

// The strip under the search bar while its filter button is on: three columns of radio
// rows — file size ("文件大小"), modification date ("修改日期", every preset but custom)
// and match mode ("匹配方式", read from and written into the query text) — and, while
// the filter is active, a "清除筛选" button that resets the whole filter (the text stays).
//
// Inputs: `searchVM`'s filter and queryText, read and written; it must outlive the
// panel. Every click assigns (also an equal value), so every click schedules a search.
// Main thread only.
class FilterPanelView : public QWidget {
    Q_OBJECT
public:
    explicit FilterPanelView(SearchViewModel& searchVM, QWidget* parent = nullptr);

    static QString sizeLabel(SizePreset preset);
    static QString dateLabel(DatePreset preset);
    static QString matchModeLabel(MatchMode mode);

    // The rows in display order (for tests and keyboard order).
    QList<FilterRadioRow*> sizeRows() const { return m_sizeRows; }
    QList<FilterRadioRow*> dateRows() const { return m_dateRows; }
    QList<FilterRadioRow*> modeRows() const { return m_modeRows; }
    CapsuleButton* resetButton() const { return m_reset; }

private:
    void refresh();

    SearchViewModel& m_vm;
    QList<FilterRadioRow*> m_sizeRows;
    QList<FilterRadioRow*> m_dateRows;
    QList<FilterRadioRow*> m_modeRows;
    QWidget* m_resetRow = nullptr;
    CapsuleButton* m_reset = nullptr;
};

} // namespace zs
