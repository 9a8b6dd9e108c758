#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvane::input {

// Modifier bits of a combination; each platform maps them to its own masks.
enum Modifier : std::uint8_t {
    kControl = 1,
    kShift = 2,
    kAlt = 4,
    kSuper = 8,
};

// The keys a shortcut may end with, independent of any keyboard layout.
enum class Key : std::uint8_t {
    // clang-format off
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
    Space, Tab, Enter, Escape, Backspace, Insert, Delete, Home, End, PageUp, PageDown,
    Up, Down, Left, Right,
    Minus, Equal, Comma, Period, Slash, Backslash, Semicolon, Quote, BracketLeft, BracketRight,
    Backquote, PrintScreen, ScrollLock, Pause,
    // clang-format on
};

// The last of Key: a key added to the enum moves it.
inline constexpr Key kLastKey = Key::Pause;

// How many keys run from `first` to `last`, both included: the length of a table that lists them
// in the order of Key, which the tables check when they are compiled.
constexpr std::size_t keysFrom(Key first, Key last) {
    return static_cast<std::size_t>(last) - static_cast<std::size_t>(first) + 1;
}

struct Combination {
    std::uint8_t modifiers = 0;
    Key key = Key::A;
    bool operator==(const Combination&) const = default;
};

struct ParsedShortcut {
    std::optional<Combination> combination;  // set when the text parsed
    std::string error;                       // the reason otherwise
};

// Parses "Ctrl+Shift+R", "F7", "alt + PageDown"...: modifier names, then one key name, joined by
// "+". Names are case-insensitive and spaces are ignored. The error texts reach the player.
ParsedShortcut parseShortcut(std::string_view text);

// The key's name as the parser accepts it ("R", "F7", "PageUp").
std::string_view keyName(Key key);

}  // namespace halvane::input
