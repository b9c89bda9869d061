#pragma once

#include <functional>
#include <optional>
#include <QAbstractItemDelegate>
#include <QFont>
#include <QHash>
#include <QPixmap>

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
    static constexpr int kLineGap = 2;     // between the name and the folder

    // How much a row shows as selected and as hovered, each from 0 to 1 (in between
    // while the change is animated).
    struct RowLook {
        qreal selected = 0;
        qreal hovered = 0;
    };

    // `look` answers for a record id.
    ResultRowDelegate(FileIconCache& icons, std::function<RowLook(qint64)> look,
                      QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The angle of the sentinel's spinner, advanced by the list while a page loads.
    void setSpinnerPhase(int degrees) { m_spinnerPhase = degrees; }

private:
    void paintSentinel(QPainter* painter, const QRect& rect, bool loading) const;

    FileIconCache& m_icons;
    std::function<RowLook(qint64)> m_look;
    QFont m_name;
    QFont m_nameSelected;
    QFont m_small;
    QFont m_mono;
    QFont m_symbol;
    int m_spinnerPhase = 0;
    // The white placeholder symbols, per symbol and pixel ratio: tinting a theme icon
    // for every painted row would cost more than the rest of the row.
    mutable QHash<QString, QPixmap> m_symbols;
};

} // namespace zs
