#pragma once

#include "Core/Types/SearchModels.h"

#include <functional>
#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QSpacerItem;

namespace zs {

// One column title of the result list's header: the title, and after it an arrow
// while the list is sorted by this column. Plain: no frame, no hover look.
class SortHeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    SortHeaderButton(const QString& title, SortField field, Qt::Alignment alignment,
                     QWidget* parent);
    SortField field() const { return m_field; }
    // Which arrow to show: none, up (ascending) or down.
    void setArrow(std::optional<bool> ascending);
    std::optional<bool> arrow() const { return m_arrow; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SortField m_field;
    Qt::Alignment m_alignment;
    std::optional<bool> m_arrow;
};

// The 28 px header above the result rows: "名称" (the rest of the width, after the
// rows' 48 px icon column), "路径" (200), "大小" (80, right), "修改日期" (110, 12 px on
// either side). A click calls `onSortChange` with the column's field; the arrow
// follows setSort(). No column sorts by relevance, so relevance shows no arrow.
class SortHeader : public QWidget {
    Q_OBJECT
public:
    SortHeader(std::function<void(SortField)> onSortChange, QWidget* parent = nullptr);
    void setSort(SortField field, bool ascending);
    SortHeaderButton* button(SortField field) const;
    // The rows' columns end this many pixels short of the header's right edge (the
    // list's scroll bar); the size and date titles move left by as much.
    void setTrailingInset(int pixels);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<SortHeaderButton*> m_buttons;
    QSpacerItem* m_trailing = nullptr;
};

} // namespace zs
