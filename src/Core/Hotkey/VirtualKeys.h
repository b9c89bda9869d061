#pragma once

#include <optional>
#include <QtCore/qnamespace.h>
#include <QtGlobal>

namespace zs {

// The stored hot key names its key by a classic Mac virtual key code (the position on
// an ANSI keyboard). These tables translate that code to and from the two things that
// name keys on Linux: the X11 keysym the grab looks up, and the Qt key the recorder sees.
// Header-only so that the X11 layer and the recorder share it without a link dependency.
struct VirtualKey {
    quint32 code;     // Mac virtual key code
    quint32 keysym;   // X11 keysym of the unshifted key (letters lower case)
    int qtKey;        // Qt::Key as the recorder receives it without Shift
    const char* name; // the key's name on Linux keyboards and in Linux shortcut settings
};

// A key that has no virtual key code (a media key, a key of another layout) is stored
// as this bit over its X11 keysym, so that it can be recorded and grabbed all the same;
// it shows in the "K" form of its stored number. Virtual key codes stay below 128.
inline constexpr quint32 kKeysymCode = 0x40000000;

// clang-format off
inline constexpr VirtualKey kVirtualKeys[] = {
    {0, 'a', 'A', "A"}, {1, 's', 'S', "S"}, {2, 'd', 'D', "D"}, {3, 'f', 'F', "F"},
    {4, 'h', 'H', "H"}, {5, 'g', 'G', "G"}, {6, 'z', 'Z', "Z"}, {7, 'x', 'X', "X"},
    {8, 'c', 'C', "C"}, {9, 'v', 'V', "V"}, {11, 'b', 'B', "B"}, {12, 'q', 'Q', "Q"},
    {13, 'w', 'W', "W"}, {14, 'e', 'E', "E"}, {15, 'r', 'R', "R"}, {16, 'y', 'Y', "Y"},
    {17, 't', 'T', "T"},
    {18, '1', '1', "1"}, {19, '2', '2', "2"}, {20, '3', '3', "3"}, {21, '4', '4', "4"},
    {22, '6', '6', "6"}, {23, '5', '5', "5"}, {24, '=', '=', "="}, {25, '9', '9', "9"},
    {26, '7', '7', "7"}, {27, '-', '-', "-"}, {28, '8', '8', "8"}, {29, '0', '0', "0"},
    {30, ']', ']', "]"}, {31, 'o', 'O', "O"}, {32, 'u', 'U', "U"}, {33, '[', '[', "["},
    {34, 'i', 'I', "I"}, {35, 'p', 'P', "P"},
    {36, 0xff0d, Qt::Key_Return, "Return"},
    {37, 'l', 'L', "L"}, {38, 'j', 'J', "J"}, {39, '\'', '\'', "'"}, {40, 'k', 'K', "K"},
    {41, ';', ';', ";"}, {42, '\\', '\\', "\\"}, {43, ',', ',', ","}, {44, '/', '/', "/"},
    {45, 'n', 'N', "N"}, {46, 'm', 'M', "M"}, {47, '.', '.', "."},
    {48, 0xff09, Qt::Key_Tab, "Tab"},
    {49, ' ', ' ', "Space"},
    {50, '`', '`', "`"},
    {51, 0xff08, Qt::Key_Backspace, "Backspace"}, // the Mac keyboard's Delete
    {53, 0xff1b, Qt::Key_Escape, "Esc"},
    {64, 0xffce, Qt::Key_F17, "F17"},
    {79, 0xffcf, Qt::Key_F18, "F18"},
    {80, 0xffd0, Qt::Key_F19, "F19"},
    {90, 0xffd1, Qt::Key_F20, "F20"},
    {96, 0xffc2, Qt::Key_F5, "F5"},
    {97, 0xffc3, Qt::Key_F6, "F6"},
    {98, 0xffc4, Qt::Key_F7, "F7"},
    {99, 0xffc0, Qt::Key_F3, "F3"},
    {100, 0xffc5, Qt::Key_F8, "F8"},
    {101, 0xffc6, Qt::Key_F9, "F9"},
    {103, 0xffc8, Qt::Key_F11, "F11"},
    {105, 0xffca, Qt::Key_F13, "F13"},
    {106, 0xffcd, Qt::Key_F16, "F16"},
    {107, 0xffcb, Qt::Key_F14, "F14"},
    {109, 0xffc7, Qt::Key_F10, "F10"},
    {111, 0xffc9, Qt::Key_F12, "F12"},
    {113, 0xffcc, Qt::Key_F15, "F15"},
    {114, 0xff63, Qt::Key_Insert, "Ins"}, // Help, the Insert position
    {115, 0xff50, Qt::Key_Home, "Home"},
    {116, 0xff55, Qt::Key_PageUp, "PgUp"},
    {117, 0xffff, Qt::Key_Delete, "Del"}, // forward Delete
    {118, 0xffc1, Qt::Key_F4, "F4"},
    {119, 0xff57, Qt::Key_End, "End"},
    {120, 0xffbf, Qt::Key_F2, "F2"},
    {121, 0xff56, Qt::Key_PageDown, "PgDown"},
    {122, 0xffbe, Qt::Key_F1, "F1"},
    {123, 0xff51, Qt::Key_Left, "Left"},
    {124, 0xff53, Qt::Key_Right, "Right"},
    {125, 0xff54, Qt::Key_Down, "Down"},
    {126, 0xff52, Qt::Key_Up, "Up"},
};

// The keypad has codes of its own; Qt reports its keys as the main keyboard's with
// KeypadModifier set. With Num Lock off the digits arrive as arrows and the like, which
// are stored by their keysym (kKeysymCode).
inline constexpr VirtualKey kKeypadKeys[] = {
    {65, 0xffae, '.', "KP_Decimal"}, {67, 0xffaa, '*', "KP_Multiply"},
    {69, 0xffab, '+', "KP_Add"}, {75, 0xffaf, '/', "KP_Divide"},
    {76, 0xff8d, Qt::Key_Enter, "KP_Enter"}, {78, 0xffad, '-', "KP_Subtract"},
    {81, 0xffbd, '=', "KP_Equal"},
    {82, 0xffb0, '0', "KP_0"}, {83, 0xffb1, '1', "KP_1"}, {84, 0xffb2, '2', "KP_2"},
    {85, 0xffb3, '3', "KP_3"}, {86, 0xffb4, '4', "KP_4"}, {87, 0xffb5, '5', "KP_5"},
    {88, 0xffb6, '6', "KP_6"}, {89, 0xffb7, '7', "KP_7"}, {91, 0xffb8, '8', "KP_8"},
    {92, 0xffb9, '9', "KP_9"},
};

// With Shift held Qt reports the shifted symbol of a US layout; it still names the key
// under it.
struct ShiftedQtKey {
    int shifted;
    int unshifted;
};
inline constexpr ShiftedQtKey kShiftedQtKeys[] = {
    {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
    {'*', '8'}, {'(', '9'}, {')', '0'}, {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
    {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'|', '\\'}, {'~', '`'},
    {Qt::Key_Backtab, Qt::Key_Tab},
};
// clang-format on

// The table entry of a virtual key code, main keyboard or keypad.
inline const VirtualKey* virtualKeyEntry(quint32 code)
{
    for (const VirtualKey& key : kVirtualKeys) {
        if (key.code == code) {
            return &key;
        }
    }
    for (const VirtualKey& key : kKeypadKeys) {
        if (key.code == code) {
            return &key;
        }
    }
    return nullptr;
}

// The keysym of a stored key code, if the code names a key on Linux keyboards.
inline std::optional<quint32> keysymForVirtualKey(quint32 code)
{
    if ((code & kKeysymCode) != 0) {
        const quint32 keysym = code & ~kKeysymCode;
        return keysym != 0 ? std::optional<quint32>(keysym) : std::nullopt;
    }
    if (const VirtualKey* key = virtualKeyEntry(code)) {
        return key->keysym;
    }
    return std::nullopt;
}

// The virtual key code of a Qt key, shifted symbols included, if the table has it; a
// key of the keypad has its own code.
inline std::optional<quint32> virtualKeyForQtKey(int qtKey, bool keypad = false)
{
    if (keypad) {
        for (const VirtualKey& key : kKeypadKeys) {
            if (key.qtKey == qtKey) {
                return key.code;
            }
        }
        return std::nullopt;
    }
    for (const ShiftedQtKey& shifted : kShiftedQtKeys) {
        if (shifted.shifted == qtKey) {
            qtKey = shifted.unshifted;
            break;
        }
    }
    for (const VirtualKey& key : kVirtualKeys) {
        if (key.qtKey == qtKey) {
            return key.code;
        }
    }
    return std::nullopt;
}

} // namespace zs
