#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>

class QVariantAnimation;

namespace zs {

// A borderless button drawn as one line of text on a rounded fill, optionally led by a
// small filled circle: the type chips, the filter button and the bookmark chips. Its
// colours can change with a short blend. It takes focus only from the keyboard (Tab),
// so clicking it leaves focus in the search field.
class CapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QColor foreground;
        QColor background;
        QFont font;
        friend bool operator==(const Look&, const Look&) = default;
    };

    CapsuleButton(const QString& text, const QMargins& padding, int radius,
                  QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);

    // The colours and font to show; with `animated` the colours blend over `durationMs`
    // (ease in and out) from what is drawn now.
    void setLook(const Look& look, bool animated = false, int durationMs = 150);
    // The look last set (the target while a blend runs).
    Look look() const { return m_look; }

    // A filled circle of `diameter` in `color` before the text, `gap` pixels from it.
    void setDot(int diameter, const QColor& color, int gap);
    // Texts wider than `width` are cut with an ellipsis (the full text is the tool tip).
    void setMaximumTextWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString shownText() const;

    QString m_label;
    QMargins m_padding;
    int m_radius;
    Look m_look;
    QColor m_shownForeground;
    QColor m_shownBackground;
    QColor m_fromForeground;
    QColor m_fromBackground;
    QVariantAnimation* m_blend;
    int m_dotDiameter = 0;
    QColor m_dotColor;
    int m_dotGap = 0;
    int m_maxTextWidth = 0;
};

} // namespace zs
