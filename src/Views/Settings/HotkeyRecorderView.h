#pragma once

#include "Core/Hotkey/HotkeyConfiguration.h"

#include <QWidget>

namespace zs {

// The click-to-record field that shows the global hot key and takes a new one: a click
// starts recording, the next key pressed with at least one of Ctrl, Alt, Super (Meta) or
// Shift is reported through configurationRecorded(), Esc (with any modifiers) cancels,
// and losing the keyboard focus ends recording. Keys without a modifier, and modifier
// keys alone, leave it recording.
//
// The shown combination changes only through setConfiguration(): the owner saves what
// was recorded and then sets it, so the field always shows what is stored.
class HotkeyRecorderView : public QWidget {
    Q_OBJECT
public:
    explicit HotkeyRecorderView(QWidget* parent = nullptr);

    HotkeyConfiguration configuration() const { return m_currentConfig; }
    // Takes the combination to show; while recording it is drawn once recording ends.
    void setConfiguration(const HotkeyConfiguration& config);
    bool isRecording() const { return m_isRecording; }

    QSize sizeHint() const override { return {180, 28}; }

    // The stored modifier mask of Qt's modifiers: Ctrl 0x1000, Alt 0x800, Meta (Super)
    // 0x100, Shift 0x200; other modifiers add nothing.
    static quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);

signals:
    void configurationRecorded(const zs::HotkeyConfiguration& config);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setRecording(bool recording);

    HotkeyConfiguration m_currentConfig;
    bool m_isRecording = false;
};

} // namespace zs
