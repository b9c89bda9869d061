#pragma once

#include <optional>
#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace zs {

class UserDefaults;

// The global hot key as stored: a virtual key code in the classic Mac numbering (49 is
// Space) and a modifier mask (0x100 Command/Super, 0x200 Shift, 0x800 Option/Alt,
// 0x1000 Control). These numbers are the stored form on every platform; the X11 grab
// translates them when it registers the key.
struct HotkeyConfiguration {
    static constexpr quint32 kCommand = 0x100;
    static constexpr quint32 kShift = 0x200;
    static constexpr quint32 kOption = 0x800;
    static constexpr quint32 kControl = 0x1000;

    quint32 keyCode = 49;
    quint32 modifiers = kControl | kOption;

    static QString key() { return QStringLiteral("HotkeyConfiguration"); }
    static HotkeyConfiguration defaultConfiguration() { return {}; }

    // The stored configuration, or the default when nothing usable is stored.
    static HotkeyConfiguration load(const UserDefaults& defaults);
    void save(UserDefaults& defaults) const;

    // Compact JSON {"keyCode":…,"modifiers":…}.
    QByteArray toJson() const;
    // No value unless both keys hold integers that fit in 32 bits unsigned.
    static std::optional<HotkeyConfiguration> fromJson(const QByteArray& json);

    // "Ctrl+Alt+Space", "Super+Shift+F", "Ctrl+F1": the modifiers' Linux names in the
    // order Ctrl, Alt, Super, Shift, then the key.
    QString displayString() const;
    // The key's name alone ("Space", "F", "F1"), or "K" and the stored number for a
    // code that names no key of the tables.
    static QString keyName(quint32 keyCode);

    friend bool operator==(const HotkeyConfiguration&, const HotkeyConfiguration&) = default;
};

} // namespace zs

Q_DECLARE_METATYPE(zs::HotkeyConfiguration)
