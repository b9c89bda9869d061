#pragma once

#include <QAbstractButton>

namespace zs {

// One choice of a filter panel column: a 12-pixel radio mark 8 pixels before its label.
// Selected: the mark filled and ringed in the accent colour, the label in primary text;
// not selected: a grey ring and secondary text. A click anywhere on the row reports
// clicked(); the row never selects itself, its owner sets the state. Screen readers see
// it as a radio button with the label as its name.
class FilterRadioRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit FilterRadioRow(const QString& label, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    QString m_label;
    bool m_selected = false;
};

} // namespace zs
