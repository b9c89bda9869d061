#pragma once

#include <QAbstractButton>

namespace zs {

// One recent search of the start view: a faint 12-pixel dot, the text in the 13-pixel
// font (cut with an ellipsis when too long), and empty space to the right edge. The
// whole row is the button, so a click right of the text counts too.
class RecentSearchRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit RecentSearchRow(const QString& text, QWidget* parent = nullptr);

    QString searchText() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QString m_shown; // one line, at most a screenful of characters
};

} // namespace zs
