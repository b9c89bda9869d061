/*
 * Wires the tray, the hot key and the notifications to two windows, the search panel and the
 * settings window, and undoes the wiring once at the end. Hot-key presses and notifications pass
 * through later(), so their work runs in a fresh turn of the event loop and not inside the caller;
 * the tray actions call straight through. Each stored callback holds a QPointer to the delegate
 * and tests it when it runs. The panel is made once at launch, while the settings window may be
 * replaced many times.
 */
#include "App/AppDelegate.h"

#include "Core/Hotkey/GlobalHotkeyManager.h"
#include "Core/Support/NotificationCenter.h"
#include "Core/Support/WindowHints.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <stdexcept>

namespace zs {

namespace {

// Runs `job` on the main thread in a later turn of the loop.
void later(QObject* context, std::function<void()> job)
{
    // Queued even when the caller is on the same thread. Qt drops the job if `context` is
    // destroyed before its turn comes.
    QMetaObject::invokeMethod(context, std::move(job), Qt::QueuedConnection);
}

} // namespace

AppDelegate::AppDelegate(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    // An empty part acts like a desktop without a tray, so launch takes the path that shows the
    // panel.
    if (!m_parts.setupTray) {
        m_parts.setupTray = [](std::function<void()>, std::function<void()>) { return false; };
    }
    if (!m_parts.loadHotkey || !m_parts.hotkeys || !m_parts.notifications)
        throw std::invalid_argument("AppDelegate needs the stored hot key, the hot-key manager "
                                    "and the notification centre");
}

AppDelegate::~AppDelegate()
{
    applicationWillTerminate();
    // The window has no parent that would delete it; deleting a null pointer is harmless.
    delete m_settingsWindow;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // The actions hold the delegate weakly: a press after it is gone does nothing.
    QPointer<AppDelegate> self(this);
    const bool hasTray = m_parts.setupTray(
        [self] {
            // The tray item exists before the panel does, so m_panel can still be null here.
            if (self && self->m_panel) {
                self->m_panel->showWindow();
            }
        },
        [self] {
            if (self) {
                self->showSettingsWindow();
            }
        });

    m_panel = m_parts.makePanel();

    m_parts.hotkeys->registerHotkey(m_parts.loadHotkey(), showPanelAction());

    NotificationCenter& center = *m_parts.notifications;
    center.observe(NotificationCenter::showSettingsWindow(), this, [self](const QVariant&) {
        later(self, [self] {
            if (self) {
                self->showSettingsWindow();
            }
        });
    });
    center.observe(NotificationCenter::hotkeyConfigChanged(), this, [self](const QVariant& object) {
        // A notification carrying any other type is ignored and the current hot key stays.
        if (object.metaType() != QMetaType::fromType<HotkeyConfiguration>()) {
            return;
        }
        const auto config = object.value<HotkeyConfiguration>();
        // The configuration is copied into the job, which runs after `object` has gone out of
        // reach.
        later(self, [self, config] {
            if (self) {
                self->reregisterHotkey(config);
            }
        });
    });

    if (m_parts.startIndex) {
        m_parts.startIndex();
    }

    if (!hasTray) {
        // Without a tray nothing else on screen leads to the program.
        showPanel();
    }
}

std::function<void()> AppDelegate::showPanelAction()
{
    QPointer<AppDelegate> self(this);
    return [self] {
        if (self) {
            self->showPanel();
        }
    };
}

void AppDelegate::showPanel()
{
    QPointer<AppDelegate> self(this);
    // The panel is looked up when the job runs, so a request made before launch still works if the
    // panel exists by then.
    later(this, [self] {
        if (self && self->m_panel) {
            self->m_panel->showWindow();
        }
    });
}

void AppDelegate::reregisterHotkey(const HotkeyConfiguration& config)
{
    m_parts.hotkeys->registerHotkey(config, showPanelAction());
}

void AppDelegate::showSettingsWindow()
{
    // A closed window is only hidden, so it fails this test, as a minimized one does, and a new
    // window takes its place.
    if (m_settingsWindow && m_settingsWindow->isVisible() && !m_settingsWindow->isMinimized()) {
        m_settingsWindow->raise();
        m_settingsWindow->activateWindow();
        if (m_parts.hints) {
            m_parts.hints->requestActivation(m_settingsWindow->winId());
        }
        return;
    }

    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(settingsWindowTitle());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_parts.makeSettingsContent) {
        layout->addWidget(m_parts.makeSettingsContent());
    }
    window->resize(560, 440);
    // The window opens on the screen under the pointer, else on the primary one; with neither it
    // is not moved.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        // For an area of 1920×1080 at 0,0 the centre is 959,539, so the top left corner goes to
        // 679,319.
        window->move(area.center() - QPoint(560 / 2, 440 / 2));
    }
    window->show();
    window->raise();
    window->activateWindow();
    if (m_parts.hints) {
        m_parts.hints->requestActivation(window->winId());
    }

    if (m_settingsWindow) {
        // Deleted from the event loop, so code of the old window that is still running can return
        // first.
        m_settingsWindow->deleteLater();
    }
    m_settingsWindow = window;
}

void AppDelegate::applicationWillTerminate()
{
    // Both an explicit call and the destructor come here; the second finds the flag set and does
    // nothing.
    if (m_terminated) {
        return;
    }
    m_terminated = true;
    // The key first, so it stops working at once; the index stop may take its bound.
    m_parts.hotkeys->unregister();
    if (m_parts.stopIndex) {
        m_parts.stopIndex();
    }
}

} // namespace zs
