#pragma once

#include <functional>
#include <optional>
#include <QAbstractItemDelegate>
#include <QFont>

namespace zs {

class FileIconCache;

// Paints one result row of the list (44 px and its 1 px separator): the file's type
// icon (a placeholder in the category's colour until the icon is known), the name
// elided at its end above the folder elided in the middle, the size and the date; and
// the paging sentinel after the last row, with a spinner while a page loads. Only the
// rows the view asks for are painted, so the number of results costs nothing here.
class ResultRowDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    static constexpr int kSeparator = 1;
    static constexpr int kSizeWidth = 80;
    static constexpr int kDateWidth = 110;
    static constexpr int kIconColumn = 48; // 12 + 28 + 8

    // `isSelected` answers for a record id; `hoveredId` gives the row under the pointer.
    ResultRowDelegate(FileIconCache& icons, std::function<bool(qint64)> isSelected,
                      std::function<std::optional<qint64>()> hoveredId, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The angle of the sentinel's spinner, advanced by the list while a page loads.
    void setSpinnerPhase(int degrees) { m_spinnerPhase = degrees; }

private:
    void paintSentinel(QPainter* painter, const QRect& rect, bool loading) const;

    FileIconCache& m_icons;
    std::function<bool(qint64)> m_isSelected;
    std::function<std::optional<qint64>()> m_hoveredId;
    QFont m_name;
    QFont m_nameSelected;
    QFont m_small;
    QFont m_mono;
    QFont m_symbol;
    int m_spinnerPhase = 0;
};

} // namespace zs
