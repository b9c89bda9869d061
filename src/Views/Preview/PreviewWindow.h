#pragma once

#include <optional>
#include <QByteArray>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace zs {

// The preview of one file, standing above the normal windows (a tool window that
// stays on top): an image through Qt's image readers, the head of a text file (its
// first 64 KiB, decoded leniently), or else a card with the icon, name, kind, size
// and date. preview() while it is open swaps the content in place; Space inside it
// hides it and forgets the file (dismiss()); closing it by the window manager only
// hides it, and the file is kept. GUI thread only.
class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    enum class Content { none, image, text, info };
    static constexpr qint64 kTextHeadBytes = 64 * 1024;

    explicit PreviewWindow(QWidget* parent = nullptr);

    // The one preview window of the program, made on first use.
    static PreviewWindow& shared();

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

    std::optional<QByteArray> m_current;
    Content m_content = Content::none;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_image = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QWidget* m_card = nullptr;
    QLabel* m_cardIcon = nullptr;
    QLabel* m_cardName = nullptr;
    QLabel* m_cardDetails = nullptr;
};

} // namespace zs
