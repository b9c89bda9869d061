#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace zs {

// A small indeterminate circular progress indicator: twelve spokes whose brightness
// turns around the centre. It turns only while it is visible, so a hidden spinner costs
// no repaints.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    // A spinner in a `side` by `side` frame, drawn in `color`.
    explicit BusySpinner(int side, const QColor& color, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    bool isSpinning() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    QColor m_color;
    int m_step = 0;
    QVariantAnimation* m_turn;
};

} // namespace zs
