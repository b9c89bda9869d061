/*
 * Draws a field that shows a key combination and, after a click, waits for a new one. While it
 * records, event() keeps shortcuts and Tab from being used elsewhere, and keyPressEvent() filters
 * the keys, turns the accepted one into a stored code and mask, and emits it. Recording ends on an
 * accepted key, on Esc or on loss of focus. The emitted value is not stored here: the field goes
 * on showing the old one until setConfiguration() is called.
 */
#include "Views/Settings/HotkeyRecorderView.h"

#include "Core/Hotkey/VirtualKeys.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace zs {

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

} // namespace

HotkeyRecorderView::HotkeyRecorderView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HotkeyRecorderView::setConfiguration(const HotkeyConfiguration& config)
{
    m_currentConfig = config;
    // While recording, the prompt covers the combination, so a repaint can wait for
    // setRecording(false).
    if (!m_isRecording) {
        update();
    }
}

// Each modifier sets its own bit, so combinations add up: Ctrl with Shift gives 0x1000 | 0x200 =
// 0x1200. A result of 0 tells keyPressEvent() that no usable modifier is held.
quint32 HotkeyRecorderView::carbonModifiers(Qt::KeyboardModifiers modifiers)
{
    quint32 mask = 0;
    if (modifiers & Qt::MetaModifier)
        mask |= HotkeyConfiguration::kCommand;
    if (modifiers & Qt::ShiftModifier)
        mask |= HotkeyConfiguration::kShift;
    if (modifiers & Qt::AltModifier)
        mask |= HotkeyConfiguration::kOption;
    if (modifiers & Qt::ControlModifier)
        mask |= HotkeyConfiguration::kControl;
    return mask;
}

void HotkeyRecorderView::setRecording(bool recording)
{
    m_isRecording = recording;
    update();
}

bool HotkeyRecorderView::event(QEvent* event)
{
    if (m_isRecording) {
        // While recording every key belongs to the recorder: no shortcut of the window
        // fires, and Tab does not move the focus away.
        if (event->type() == QEvent::ShortcutOverride) {
            // An accepted ShortcutOverride makes Qt deliver the key as an ordinary key press
            // instead of activating a shortcut.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // QWidget::event() would use these for moving the focus before keyPressEvent() saw
            // them. Shift+Tab arrives as Key_Backtab, hence the two tests.
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                keyPressEvent(key);
                return true;
            }
        }
    }
    return QWidget::event(event);
}

void HotkeyRecorderView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    setRecording(true);
    event->accept();
}

void HotkeyRecorderView::keyPressEvent(QKeyEvent* event)
{
    if (!m_isRecording) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->key() == Qt::Key_Escape) {
        setRecording(false);
        return;
    }
    if (isModifierKey(event->key())) {
        return;
    }
    // Keypad keys carry KeypadModifier, which is no part of the mask.
    const quint32 mask = carbonModifiers(event->modifiers());
    if (mask == 0) {
        return;
    }
    auto code = virtualKeyForQtKey(event->key(), event->modifiers() & Qt::KeypadModifier);
    // The keysym is taken only if it is not 0 and leaves the kKeysymCode bits free. The code can
    // then be told from a table entry, and the keysym can be got back by removing those bits.
    if (!code && event->nativeVirtualKey() != 0 && (event->nativeVirtualKey() & kKeysymCode) == 0) {
        // A key the tables cannot name (a media key, a key of another layout) is kept by
        // the keysym the window system gave it.
        code = kKeysymCode | event->nativeVirtualKey();
    }
    if (!code) {
        return;
    }
    // Emitted before recording ends: an owner that answers at once with setConfiguration() has the
    // new combination in place when the next line asks for the repaint.
    emit configurationRecorded(HotkeyConfiguration{*code, mask});
    setRecording(false);
}

void HotkeyRecorderView::focusOutEvent(QFocusEvent* event)
{
    setRecording(false);
    QWidget::focusOutEvent(event);
}

void HotkeyRecorderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the 1 px outline lies on whole pixels inside the widget:
    // for 180 x 28 it runs from 0.5 to 179.5 and from 0.5 to 27.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    const QPalette& colors = palette();
    QColor fill = colors.color(QPalette::Base);
    if (m_isRecording) {
        // A light tint of the selection colour, so the secondary text stays readable.
        const QColor highlight = colors.color(QPalette::Highlight);
        // Mixes 65 % base with 35 % highlight per channel: a base of 1.0 and a highlight of 0.2
        // give 0.65 + 0.07 = 0.72.
        fill = QColor::fromRgbF(fill.redF() * 0.65f + highlight.redF() * 0.35f,
                                fill.greenF() * 0.65f + highlight.greenF() * 0.35f,
                                fill.blueF() * 0.65f + highlight.blueF() * 0.35f);
    }
    painter.fillPath(path, fill);
    painter.setPen(QPen(colors.color(QPalette::Mid), 1));
    painter.drawPath(path);

    QFont font = this->font();
    font.setPixelSize(13);
    painter.setFont(font);
    if (m_isRecording) {
        painter.setPen(colors.color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("按下快捷键...（Esc 取消）"));
    } else {
        painter.setPen(colors.color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignCenter, m_currentConfig.displayString());
    }
}

} // namespace zs
