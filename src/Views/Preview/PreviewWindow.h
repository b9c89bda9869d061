#pragma once

#include <optional>
#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace zs {

class ElidedLabel;

// The frame a preview window of frame size `size` takes beside `owner` (the frame of the
// window it previews for), within `area`: right of it when there is room, else left of
// it, else on the side with more room, narrowed to that room when it still holds
// `minimum` width; only when neither side does, over the owner. Its top is level with
// the owner's as far as the area allows, and it is never larger than the area.
QRect previewFrame(const QRect& owner, QSize size, const QRect& area, int minimumWidth);

// The preview of one file, standing above the normal windows (a tool window that
// stays on top): an image through Qt's image readers, the head of a text file (its
// first 64 KiB, decoded leniently), or else a card with the icon, name, kind, size
// and date. preview() while it is open swaps the content in place; Space inside it
// hides it and forgets the file (dismiss()); Escape and closing it by the window
// manager only hide it, and the file is kept.
//
// Made with the window it previews for as its parent, it belongs to that window: the
// window manager keeps it with that window, the window does not count its activation
// as a loss of focus, it opens beside that window rather than over it, and Escape
// gives the focus back to that window. GUI thread only.
class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    enum class Content { none, image, text, info };
    static constexpr qint64 kTextHeadBytes = 64 * 1024;
    static constexpr int kGap = 12;           // between the preview and its window
    static constexpr int kMinimumWidth = 240; // narrower beside it, it goes over it

    explicit PreviewWindow(QWidget* parent = nullptr);

    // Shows `path` (the file system's bytes), opening the window or swapping what it
    // shows.
    void preview(const QByteArray& path);
    // Hides the window and forgets the file.
    void dismiss();

    std::optional<QByteArray> currentPath() const { return m_current; }
    Content content() const { return m_content; }
    // The text shown in the text view, or the card's lines (for tests).
    QString shownText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load(const QByteArray& path);
    void showInfo(const QByteArray& path);
    void placeBesideOwner();
    void closeAndReturn();

    std::optional<QByteArray> m_current;
    Content m_content = Content::none;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_image = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QWidget* m_card = nullptr;
    QLabel* m_cardIcon = nullptr;
    ElidedLabel* m_cardName = nullptr;
    QLabel* m_cardDetails = nullptr;
};

} // namespace zs
