/*
 * Turns shortcut text such as "Ctrl+Shift+R" into a Combination of modifier bits and one key, and
 * gives keys their display names. parseShortcut() cuts the text at each "+", folds every piece to
 * lower case without white space, and looks it up: the last piece must be a key, those before it
 * modifiers. Letters, digits and function keys are worked out from their spelling, the other names
 * come from a table. keyName() goes the other way by position, so its three tables depend on the
 * order of the Key enumerators.
 */
#include "halvane/input/shortcut.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace halvane::input {
namespace {

struct ModifierName {
    std::string_view name;
    std::uint8_t bit;
};

// Names must stand here in lower case without spaces, since modifierBit() compares them exactly
// with normalised text. Aliases share one bit.
constexpr std::array kModifierNames{
    ModifierName{"ctrl", kControl},   ModifierName{"control", kControl},
    ModifierName{"ctl", kControl},    ModifierName{"shift", kShift},
    ModifierName{"alt", kAlt},        ModifierName{"option", kAlt},
    ModifierName{"opt", kAlt},        ModifierName{"super", kSuper},
    ModifierName{"meta", kSuper},     ModifierName{"cmd", kSuper},
    ModifierName{"command", kSuper},  ModifierName{"win", kSuper},
};

struct KeyName {
    std::string_view name;  // lower case; the first entry of a key is its display name
    Key key;
};

// Letters, digits and F1..F24 follow from their spelling; these are the named keys.
constexpr std::array kKeyNames{
    KeyName{"space", Key::Space},
    KeyName{"tab", Key::Tab},
    KeyName{"enter", Key::Enter},
    KeyName{"return", Key::Enter},
    KeyName{"escape", Key::Escape},
    KeyName{"esc", Key::Escape},
    KeyName{"backspace", Key::Backspace},
    KeyName{"insert", Key::Insert},
    KeyName{"ins", Key::Insert},
    KeyName{"delete", Key::Delete},
    KeyName{"del", Key::Delete},
    KeyName{"home", Key::Home},
    KeyName{"end", Key::End},
    KeyName{"pageup", Key::PageUp},
    KeyName{"pgup", Key::PageUp},
    KeyName{"pagedown", Key::PageDown},
    KeyName{"pgdn", Key::PageDown},
    KeyName{"up", Key::Up},
    KeyName{"arrowup", Key::Up},
    KeyName{"down", Key::Down},
    KeyName{"arrowdown", Key::Down},
    KeyName{"left", Key::Left},
    KeyName{"arrowleft", Key::Left},
    KeyName{"right", Key::Right},
    KeyName{"arrowright", Key::Right},
    KeyName{"minus", Key::Minus},
    KeyName{"-", Key::Minus},
    KeyName{"equal", Key::Equal},
    KeyName{"=", Key::Equal},
    KeyName{"comma", Key::Comma},
    KeyName{",", Key::Comma},
    KeyName{"period", Key::Period},
    KeyName{".", Key::Period},
    KeyName{"slash", Key::Slash},
    KeyName{"/", Key::Slash},
    KeyName{"backslash", Key::Backslash},
    KeyName{"\\", Key::Backslash},
    KeyName{"semicolon", Key::Semicolon},
    KeyName{";", Key::Semicolon},
    KeyName{"quote", Key::Quote},
    KeyName{"'", Key::Quote},
    KeyName{"bracketleft", Key::BracketLeft},
    KeyName{"[", Key::BracketLeft},
    KeyName{"bracketright", Key::BracketRight},
    KeyName{"]", Key::BracketRight},
    KeyName{"backquote", Key::Backquote},
    KeyName{"`", Key::Backquote},
    KeyName{"printscreen", Key::PrintScreen},
    KeyName{"print", Key::PrintScreen},
    KeyName{"scrolllock", Key::ScrollLock},
    KeyName{"pause", Key::Pause},
};

// Indexed by the distance from Key::F1, so "F3" stands at index 2.
constexpr auto kFunctionNames = std::to_array<std::string_view>({
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
});
// This compares lengths only: two swapped names would still compile, and keyName() would return
// the wrong one.
static_assert(kFunctionNames.size() == keysFrom(Key::F1, Key::F24));

// keyName() indexes this with the plain enum value, so Key::A has to be 0; "0" follows the 26
// letters at index 26.
constexpr auto kLetterDigitNames = std::to_array<std::string_view>({
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
    "S", "T", "U", "V", "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
});
static_assert(kLetterDigitNames.size() == keysFrom(Key::A, Key::Digit9));

// In the order of Key, from Key::Space on.
constexpr auto kNamedKeyNames = std::to_array<std::string_view>({
    "Space",     "Tab",         "Enter",        "Escape",    "Backspace",  "Insert",
    "Delete",    "Home",        "End",          "PageUp",    "PageDown",   "Up",
    "Down",      "Left",        "Right",        "Minus",     "Equal",      "Comma",
    "Period",    "Slash",       "Backslash",    "Semicolon", "Quote",      "BracketLeft",
    "BracketRight", "Backquote", "PrintScreen", "ScrollLock", "Pause",
});
static_assert(kNamedKeyNames.size() == keysFrom(Key::Space, kLastKey));

// Relies on consecutive enumerators and checks no range, so callers must bound `by` first.
template <class T>
constexpr T offset(T first, int by) {
    return static_cast<T>(static_cast<int>(first) + by);
}

// Lower case with all white space removed, so "Page Down" and "pagedown" name the same key.
std::string normalise(std::string_view text) {
    std::string out;
    // The unsigned type matters: std::isspace and std::tolower are undefined for negative values,
    // which a plain char may hold for non-ASCII bytes.
    for (unsigned char c : text) {
        if (!std::isspace(c)) out.push_back(static_cast<char>(std::tolower(c)));
    }
    return out;
}

std::optional<std::uint8_t> modifierBit(const std::string& name) {
    for (const auto& m : kModifierNames) {
        if (m.name == name) return m.bit;
    }
    return std::nullopt;
}

// Expects normalised text, because the letter test and the table know lower case only.
std::optional<Key> keyOf(const std::string& name) {
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return offset(Key::A, name[0] - 'a');
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
        return offset(Key::Digit0, name[0] - '0');
    }
    // A lone "f" has already returned as the letter. Two digits at most keep std::stoi from
    // overflowing, and the test for a leading zero turns away "f0" and "f05".
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        name[1] != '0') {
        const int n = std::stoi(name.substr(1));
        // "f12" gives n = 12 and so the key 11 places after F1, while "f25" names no key.
        if (n >= 1 && n <= 24) return offset(Key::F1, n - 1);
        return std::nullopt;
    }
    for (const auto& k : kKeyNames) {
        if (k.name == name) return k.key;
    }
    return std::nullopt;
}

// The result is a view into the caller's text and lives no longer than that; text of white space
// alone comes back empty.
std::string_view trimmed(std::string_view part) {
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) {
        part.remove_prefix(1);
    }
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back()))) {
        part.remove_suffix(1);
    }
    return part;
}

ParsedShortcut failure(std::string text) { return {std::nullopt, std::move(text)}; }

}  // namespace

ParsedShortcut parseShortcut(std::string_view text) {
    // Checked before the loop, which would otherwise report blank text as an empty name.
    if (trimmed(text).empty()) return failure("Shortcut is empty.");
    std::uint8_t modifiers = 0;
    std::string_view rest = text;
    while (true) {
        const auto plus = rest.find('+');
        // Without a further "+", find() gives npos and substr() takes all that is left.
        const std::string_view part = trimmed(rest.substr(0, plus));
        const bool last = plus == std::string_view::npos;
        // Catches "ctrl+", "+a" and "ctrl++a"; the plus sign is always a separator and cannot name
        // a key.
        if (part.empty()) return failure("Empty name in shortcut: " + std::string(text));
        const std::string name = normalise(part);
        if (last) {
            if (const auto key = keyOf(name)) return {Combination{modifiers, *key}, {}};
            // Reached by text such as "ctrl+shift", which ends in a modifier.
            if (modifierBit(name)) return failure("Shortcut has no key: " + std::string(text));
            return failure("Unknown key name: " + std::string(part));
        }
        if (const auto bit = modifierBit(name)) {
            // Repeating a modifier does no harm: "ctrl+control+a" sets the same bit twice.
            modifiers |= *bit;
        } else if (keyOf(name)) {
            return failure("Shortcut has more than one key: " + std::string(text));
        } else {
            return failure("Unknown modifier name: " + std::string(part));
        }
        // A last piece has returned above, so `plus` is a real position here and each round
        // shortens `rest`, which ends the loop.
        rest.remove_prefix(plus + 1);
    }
}

// The range tests must run in enum order, each relying on the one before: F5 fails the first,
// passes the second and reads index 4. The views point at string literals and stay valid for the
// whole run.
std::string_view keyName(Key key) {
    const int k = static_cast<int>(key);
    if (key <= Key::Digit9) return kLetterDigitNames[static_cast<std::size_t>(k)];
    if (key <= Key::F24) {
        return kFunctionNames[static_cast<std::size_t>(k - static_cast<int>(Key::F1))];
    }
    return kNamedKeyNames[static_cast<std::size_t>(k - static_cast<int>(Key::Space))];
}

}  // namespace halvane::input
