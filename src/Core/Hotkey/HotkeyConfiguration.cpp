/*
 * Keeps the hot key setting as a small JSON object of two numbers and renders it as text for
 * display. load and save pass through fromJson and toJson under one storage key. Data that
 * fromJson refuses is replaced by the default as a whole, so a stored key code is never paired
 * with a default mask.
 */
#include "Core/Hotkey/HotkeyConfiguration.h"

#include "Core/Hotkey/VirtualKeys.h"
#include "Core/Support/UserDefaults.h"

#include <cmath>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace zs {

namespace {

// JSON numbers arrive as doubles, so range and wholeness are checked before the cast: 49 passes,
// while 49.5, -1 and 4294967296 do not. A missing member is not a double and is refused too.
std::optional<quint32> unsigned32(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (number < 0 || number > 4294967295.0 || std::floor(number) != number) {
        return std::nullopt;
    }
    return static_cast<quint32>(number);
}

} // namespace

HotkeyConfiguration HotkeyConfiguration::load(const UserDefaults& defaults)
{
    const auto stored = defaults.data(key());
    if (!stored) {
        return {};
    }
    return fromJson(*stored).value_or(HotkeyConfiguration{});
}

void HotkeyConfiguration::save(UserDefaults& defaults) const
{
    defaults.setData(key(), toJson());
}

QByteArray HotkeyConfiguration::toJson() const
{
    QJsonObject object;
    // Widened to a signed 64-bit integer so that values above 2147483647 stay positive in the
    // JSON.
    object.insert(QStringLiteral("keyCode"), static_cast<qint64>(keyCode));
    object.insert(QStringLiteral("modifiers"), static_cast<qint64>(modifiers));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<HotkeyConfiguration> HotkeyConfiguration::fromJson(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const auto code = unsigned32(object.value(QStringLiteral("keyCode")));
    const auto mask = unsigned32(object.value(QStringLiteral("modifiers")));
    if (!code || !mask) {
        return std::nullopt;
    }
    return HotkeyConfiguration{*code, *mask};
}

QString HotkeyConfiguration::keyName(quint32 keyCode)
{
    // Codes with the kKeysymCode bit skip the table and get the "K" form, as do codes the table
    // lacks.
    if ((keyCode & kKeysymCode) == 0) {
        if (const VirtualKey* key = virtualKeyEntry(keyCode)) {
            return QString::fromLatin1(key->name);
        }
    }
    return QStringLiteral("K%1").arg(keyCode);
}

QString HotkeyConfiguration::displayString() const
{
    // The names and the "+" of Linux shortcut settings, in the stored mask's order.
    QString text;
    // Each bit is tested on its own and unknown bits add nothing: mask 0x1800 gives "Ctrl+Alt+".
    if (modifiers & kControl)
        text += QStringLiteral("Ctrl+");
    if (modifiers & kOption)
        text += QStringLiteral("Alt+");
    if (modifiers & kCommand)
        text += QStringLiteral("Super+");
    if (modifiers & kShift)
        text += QStringLiteral("Shift+");
    return text + keyName(keyCode);
}

} // namespace zs
