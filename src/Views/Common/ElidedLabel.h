#pragma once

#include <QLabel>

namespace zs {

// A one-line label that cuts its text with an ellipsis to the width it gets instead of
// asking for the width of the whole text, so a query of thousands of characters never
// widens the window. The full text stays the label's text (screen readers read it) and
// its tool tip when cut.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    // Sets the text; line breaks show as spaces.
    void setFullText(const QString& text);
    QString fullText() const { return text(); }
    // The text as drawn at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();

    Qt::TextElideMode m_mode;
};

} // namespace zs
