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
    quint32 code;   // Mac virtual key code
    quint32 keysym; // X11 keysym of the unshifted key (letters lower case)
    int qtKey;      // Qt::Key as the recorder receives it without Shift
};

// clang-format off
inline constexpr VirtualKey kVirtualKeys[] = {
    {0, 'a', 'A'}, {1, 's', 'S'}, {2, 'd', 'D'}, {3, 'f', 'F'}, {4, 'h', 'H'},
    {5, 'g', 'G'}, {6, 'z', 'Z'}, {7, 'x', 'X'}, {8, 'c', 'C'}, {9, 'v', 'V'},
    {11, 'b', 'B'}, {12, 'q', 'Q'}, {13, 'w', 'W'}, {14, 'e', 'E'}, {15, 'r', 'R'},
    {16, 'y', 'Y'}, {17, 't', 'T'},
    {18, '1', '1'}, {19, '2', '2'}, {20, '3', '3'}, {21, '4', '4'}, {22, '6', '6'},
    {23, '5', '5'}, {24, '=', '='}, {25, '9', '9'}, {26, '7', '7'}, {27, '-', '-'},
    {28, '8', '8'}, {29, '0', '0'}, {30, ']', ']'}, {31, 'o', 'O'}, {32, 'u', 'U'},
    {33, '[', '['}, {34, 'i', 'I'}, {35, 'p', 'P'},
    {36, 0xff0d, Qt::Key_Return},
    {37, 'l', 'L'}, {38, 'j', 'J'}, {39, '\'', '\''}, {40, 'k', 'K'}, {41, ';', ';'},
    {42, '\\', '\\'}, {43, ',', ','}, {44, '/', '/'}, {45, 'n', 'N'}, {46, 'm', 'M'},
    {47, '.', '.'},
    {48, 0xff09, Qt::Key_Tab},
    {49, ' ', ' '},            // Space
    {50, '`', '`'},
    {51, 0xff08, Qt::Key_Backspace},  // Delete (the Mac name of Backspace)
    {53, 0xff1b, Qt::Key_Escape},
    {76, 0xff8d, Qt::Key_Enter},  // keypad Enter
    {96, 0xffc2, Qt::Key_F5},
    {97, 0xffc3, Qt::Key_F6},
    {98, 0xffc4, Qt::Key_F7},
    {99, 0xffc0, Qt::Key_F3},
    {100, 0xffc5, Qt::Key_F8},
    {101, 0xffc6, Qt::Key_F9},
    {103, 0xffc8, Qt::Key_F11},
    {105, 0xffca, Qt::Key_F13},
    {109, 0xffc7, Qt::Key_F10},
    {111, 0xffc9, Qt::Key_F12},
    {114, 0xff63, Qt::Key_Insert}, // Help, the Insert position
    {115, 0xff50, Qt::Key_Home},
    {116, 0xff55, Qt::Key_PageUp},
    {117, 0xffff, Qt::Key_Delete}, // forward Delete
    {118, 0xffc1, Qt::Key_F4},
    {119, 0xff57, Qt::Key_End},
    {120, 0xffbf, Qt::Key_F2},
    {121, 0xff56, Qt::Key_PageDown},
    {122, 0xffbe, Qt::Key_F1},
    {123, 0xff51, Qt::Key_Left},
    {124, 0xff53, Qt::Key_Right},
    {125, 0xff54, Qt::Key_Down},
    {126, 0xff52, Qt::Key_Up},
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

// The keysym of a virtual key code, if the code names a key on Linux keyboards.
inline std::optional<quint32> keysymForVirtualKey(quint32 code)
{
    for (const VirtualKey& key : kVirtualKeys) {
        if (key.code == code) {
            return key.keysym;
        }
    }
    return std::nullopt;
}

// The virtual key code of a Qt key, shifted symbols included, if the table has it.
inline std::optional<quint32> virtualKeyForQtKey(int qtKey)
{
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
