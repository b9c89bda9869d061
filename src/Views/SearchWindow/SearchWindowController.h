#pragma once

#include <functional>
#include <optional>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QWindow;

namespace zs {

class UserDefaults;
class WindowHints;

// The search panel: an ordinary top-level window (it stays at the normal level) with an
// empty title. Its close button only asks to be hidden, and dragging any background
// area moves it. A drag begins only once the pointer has moved the platform's drag
// distance with the button held: the window manager takes over the pointer from then
// on, and a move begun by a plain click (or a touchpad tap, whose release comes at
// once) would leave the window following the pointer until the next click.
class SearchPanel : public QWidget {
    Q_OBJECT
public:
    explicit SearchPanel(QWidget* parent = nullptr);

signals:
    void closeRequested();
    // A drag of the background handed the window to the window manager to move.
    void systemMoveStarted();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPoint> m_pressedAt; // global, while a background press may become a drag
};

// Makes the one search panel, shows it when the hot key or the tray asks and hides it on
// request, keeping its frame under "SearchWindowFrame". The panel is made hidden and is
// never destroyed while the controller lives, so its text, results and selection
// survive every hide. Main thread only.
class SearchWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 680;
    static constexpr int kHeight = 520;
    static constexpr int kMinimumWidth = 600;
    static constexpr int kMinimumHeight = 380;
    static QString frameKey() { return QStringLiteral("SearchWindowFrame"); }
    static QString autoCloseKey() { return QStringLiteral("AutoCloseOnFocusLoss"); }

    // Builds the panel's content; `close` is the action that hides the panel (the
    // content calls it for Esc).
    using ContentFactory = std::function<QWidget*(std::function<void()> close)>;

    // `defaults` must outlive the controller; `hints` may be null (no window manager
    // hints, e.g. offscreen) and must outlive it otherwise.
    SearchWindowController(UserDefaults& defaults, const ContentFactory& makeContent,
                           WindowHints* hints = nullptr, QObject* parent = nullptr);
    ~SearchWindowController() override;

    SearchPanel* window() const { return m_panel; }
    QWidget* content() const { return m_content; }

    // Shows the panel, brings it to the front and makes it the active window; when it
    // is already shown, only brings it forward again. Never hides it.
    void showWindow();
    // Hides the panel, saves its frame, then runs onClose.
    void close();

    // Run after every hide; empty by default.
    std::function<void()> onClose;
    // Run after every showWindow(), also when the panel was already shown; empty by
    // default.
    std::function<void()> onShow;

private:
    void place();
    // Moves the panel, and shrinks it (below its usual minimum when the screen is that
    // small), so that its whole frame lies in `area`, by default the available area
    // that holds most of it. The window manager's frame is counted once it is known.
    void keepOnScreen(std::optional<QRect> area = std::nullopt);
    void focusWindowChanged(QWindow* now);
    bool ownsWindow(QWindow* window) const;

    UserDefaults& m_defaults;
    WindowHints* m_hints;
    QPointer<SearchPanel> m_panel;
    QWidget* m_content = nullptr;
    // Whether the panel or one of its own windows (alerts, sheets, preview, pickers)
    // held the focus at the last change.
    bool m_groupActive = false;
};

} // namespace zs
