#include "Core/Hotkey/HotkeyConfiguration.h"

#include "Core/Support/UserDefaults.h"

#include <cmath>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace zs {

namespace {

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
    switch (keyCode) {
    case 36:
        return QStringLiteral("Return");
    case 48:
        return QStringLiteral("Tab");
    case 49:
        return QStringLiteral("Space");
    case 51:
        return QStringLiteral("Delete");
    default:
        break;
    }
    // clang-format off
    static const char* const table[] = {
        "A", "S", "D", "F", "H", "G", "Z", "X", "C", "V", nullptr, // 0-10
        "B", "Q", "W", "E", "R", "Y", "T",                          // 11-17
        "1", "2", "3", "4", "6", "5", nullptr,                      // 18-24
        "9", "7", nullptr, "8", "0", nullptr,                       // 25-30
        "O", "U", nullptr, "I", "P", nullptr,                       // 31-36
        "L", "J", nullptr, "K", nullptr, nullptr, nullptr, nullptr, // 37-44
        "N", "M",                                                   // 45-46
    };
    // clang-format on
    if (keyCode < std::size(table) && table[keyCode] != nullptr) {
        return QString::fromLatin1(table[keyCode]);
    }
    return QStringLiteral("K%1").arg(keyCode);
}

QString HotkeyConfiguration::displayString() const
{
    QString text;
    if (modifiers & kControl)
        text += QStringLiteral("⌃");
    if (modifiers & kOption)
        text += QStringLiteral("⌥");
    if (modifiers & kCommand)
        text += QStringLiteral("⌘");
    if (modifiers & kShift)
        text += QStringLiteral("⇧");
    return text + keyName(keyCode);
}

} // namespace zs
