/*
 * Runs the panel from its placing at construction to its deletion with the controller. The saved
 * geometry is read once, in the constructor, and written again at every close. The window's close
 * button, the callback given to the content and a loss of focus all end in close(), so none of
 * them skips the saving or onClose. Whatever chose the position, keepOnScreen() has the last word,
 * and it runs again before a hidden panel is shown and when the panel gets the focus.
 */
#include "Views/SearchWindow/SearchWindowController.h"

#include "Core/Support/UserDefaults.h"
#include "Core/Support/WindowHints.h"
#include "Views/SearchWindow/PanelPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace zs {

SearchPanel::SearchPanel(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QString());
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void SearchPanel::closeEvent(QCloseEvent* event)
{
    // Ignored so that Qt does not close the window itself; the hiding is left to whoever is
    // connected to the signal.
    event->ignore();
    emit closeRequested();
}

void SearchPanel::mousePressEvent(QMouseEvent* event)
{
    // Reached only by presses that no control took: the background moves the window.
    if (event->button() == Qt::LeftButton) {
        m_pressedAt = event->globalPosition().toPoint();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SearchPanel::mouseMoveEvent(QMouseEvent* event)
{
    // With a drag distance of 10, a pointer moved by (6, 3) gives 9 and waits, while (6, 4) gives
    // 10 and starts the move.
    if (m_pressedAt && (event->buttons() & Qt::LeftButton)) {
        const QPoint moved = event->globalPosition().toPoint() - *m_pressedAt;
        if (moved.manhattanLength() >= QApplication::startDragDistance()) {
            // Forgotten before the handover, or every further move event with the button held
            // would start another system move.
            m_pressedAt.reset();
            emit systemMoveStarted();
            if (windowHandle() != nullptr) {
                windowHandle()->startSystemMove();
            }
        }
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void SearchPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressedAt.reset();
    }
    QWidget::mouseReleaseEvent(event);
}

namespace {

QList<ScreenArea> screenAreas()
{
    QList<ScreenArea> areas;
    for (QScreen* screen : QGuiApplication::screens()) {
        areas.append({screen->geometry(), screen->availableGeometry()});
    }
    return areas;
}

} // namespace

SearchWindowController::SearchWindowController(UserDefaults& defaults,
                                               const ContentFactory& makeContent,
                                               WindowHints* hints, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_hints(hints)
{
    m_panel = new SearchPanel;
    m_panel->resize(kWidth, kHeight);
    m_panel->setMinimumSize(kMinimumWidth, kMinimumHeight);
    connect(m_panel, &SearchPanel::closeRequested, this, &SearchWindowController::close);

    // The content may keep the callback for as long as it likes; through the guarded pointer it
    // does nothing once the controller is gone.
    QPointer<SearchWindowController> self(this);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_content = makeContent([self] {
        if (self) {
            self->close();
        }
    });
    if (m_content != nullptr) {
        layout->addWidget(m_content);
    }
    place();

    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
            &SearchWindowController::focusWindowChanged);
}

SearchWindowController::~SearchWindowController()
{
    // The panel was made without a parent, so nothing else deletes it.
    delete m_panel.data();
}

void SearchWindowController::place()
{
    const QList<ScreenArea> screens = screenAreas();
    if (const auto stored = m_defaults.string(frameKey())) {
        const QByteArray geometry = QByteArray::fromBase64(stored->toLatin1());
        const auto frame = savedFrame(geometry);
        // The order matters: restoreGeometry() changes the panel, so it runs only for a frame that
        // was decoded and can be seen on today's screens. If any of the three fails, the panel is
        // placed as if nothing had been stored.
        if (frame && frameIsVisible(*frame, screens) && m_panel->restoreGeometry(geometry)) {
            keepOnScreen(areaHolding(*frame, screens));
            return;
        }
    }
    QScreen* primary = QGuiApplication::primaryScreen();
    // An index into the same list that screenAreas() walks, so it also fits `screens`; -1 when
    // there is no primary screen.
    const qsizetype primaryIndex = QGuiApplication::screens().indexOf(primary);
    const QPoint cursor = QCursor::pos();
    if (const auto origin = panelOrigin(m_panel->size(), screens, cursor, primaryIndex)) {
        m_panel->move(*origin);
        keepOnScreen(screenUnder(screens, cursor, primaryIndex)->available);
    }
}

void SearchWindowController::keepOnScreen(std::optional<QRect> area)
{
    // Zero until the window manager has framed the window once; the check when the
    // panel takes the focus then counts the title bar too.
    const QMargins margins =
        m_panel->windowHandle() != nullptr ? m_panel->windowHandle()->frameMargins() : QMargins();
    // geometry() leaves out the window manager's frame, so the margins are added for the fitting
    // and taken off again before the result goes back to the panel.
    const QRect frame = m_panel->geometry().marginsAdded(margins);
    if (!area) {
        area = areaHolding(frame, screenAreas());
    }
    if (!area || area->isEmpty()) {
        return;
    }
    const QRect fitted = frameInside(frame, *area);
    const QSize client = fitted.marginsRemoved(margins).size();
    // Lowered before setGeometry(), which would otherwise not go below the old minimum. A fitted
    // frame 360 high with a 30 pixel title bar leaves a client height of 330, so the minimum
    // height drops from 380 to 330. Starting from the constants each time brings the usual minimum
    // back on a larger screen.
    m_panel->setMinimumSize(QSize(kMinimumWidth, kMinimumHeight).boundedTo(client));
    if (fitted != frame) {
        m_panel->setGeometry(fitted.marginsRemoved(margins));
    }
}

void SearchWindowController::showWindow()
{
    if (m_panel == nullptr) {
        return;
    }
    // True for every showing from the hidden state, not just the first, so the all-desktops hint
    // is sent again after each hide. It must be read before show() makes the panel visible.
    const bool firstShow = m_panel->windowHandle() == nullptr || !m_panel->isVisible();
    if (!m_panel->isVisible()) {
        // The screens may have changed while it was hidden.
        keepOnScreen();
    }
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    if (m_hints != nullptr) {
        if (firstShow) {
            m_hints->showOnAllDesktops(m_panel->winId());
        }
        m_hints->requestActivation(m_panel->winId());
    }
    if (onShow) {
        onShow();
    }
}

void SearchWindowController::close()
{
    if (m_panel == nullptr) {
        return;
    }
    // Hidden first, so that a focus change caused by the hiding finds the panel invisible and does
    // not call close() again.
    m_panel->hide();
    // Otherwise a panel shown again but not yet focused could be closed by the next focus change,
    // taken for a loss.
    m_groupActive = false;
    m_defaults.setString(frameKey(), QString::fromLatin1(m_panel->saveGeometry().toBase64()));
    if (onClose) {
        onClose();
    }
}

bool SearchWindowController::ownsWindow(QWindow* window) const
{
    if (window == nullptr || m_panel == nullptr) {
        return false;
    }
    QWindow* panelWindow = m_panel->windowHandle();
    // Climbs through nested windows: a menu opened from a dialog of the panel reaches it in two
    // steps.
    for (QWindow* w = window; w != nullptr; w = w->transientParent()) {
        if (w == panelWindow) {
            return true;
        }
    }
    // Widgets made with the panel (or a widget inside it) as parent are its own even
    // when the window system was not told so.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() != window) {
            continue;
        }
        for (QWidget* w = top; w != nullptr; w = w->parentWidget()) {
            if (w == m_panel) {
                return true;
            }
        }
    }
    return false;
}

void SearchWindowController::focusWindowChanged(QWindow* now)
{
    if (now != nullptr && now == m_panel->windowHandle()) {
        // Framed by now, so the title bar counts.
        keepOnScreen();
    }
    const bool ownNow = ownsWindow(now);
    // Only a step from an own window to a foreign one, or to none, counts as a loss; going from
    // the panel to its own dialog does not.
    const bool lost = m_groupActive && !ownNow;
    m_groupActive = ownNow;
    if (lost && m_panel->isVisible() && m_defaults.boolean(autoCloseKey()).value_or(false)) {
        close();
    }
}

} // namespace zs
