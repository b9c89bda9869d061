#pragma once

#include <optional>
#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

namespace zs {

// Line breaking of a flow of items, as pure functions so that layouts can be checked
// from tables of sizes. Items go left to right; an item starts a new row when it would
// cross the right edge and its row already holds something, so an item wider than the
// bounds sits alone on its row at full width. `spacing` follows every item (the last
// of a row too) and separates rows; it moves the cursor but never widens the flow.

// The size the flow wants: the available width (0 when none is given, which puts every
// item after the first on a row of its own) by the height of all rows.
QSize flowLayoutSize(const QList<QSize>& itemSizes, std::optional<int> availableWidth, int spacing);
// Where each item goes inside `bounds`, at its own size.
QList<QRect> flowLayoutPlace(const QList<QSize>& itemSizes, const QRect& bounds, int spacing);

// A layout that wraps its widgets into rows by the rules above, each at its size hint.
// Its height depends on its width (heightForWidth), so it belongs in a widget whose
// parent honours that, such as a vertical box layout or a resizable scroll area.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int spacing() const;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QSize> itemSizes() const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
};

} // namespace zs
