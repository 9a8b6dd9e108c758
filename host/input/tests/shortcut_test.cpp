/*
 * Checks parseShortcut from both sides: accepted texts must give an exact combination, refused
 * ones no combination and an exact error. A last test feeds the output of keyName back into the
 * parser. The tests share no state.
 */
#include "halvane/input/shortcut.h"

#include <gtest/gtest.h>

namespace halvane::input {
namespace {

struct Accepted {
    const char* text;
    // Modifier bits joined with |, so the order typed does not matter; 0 means the key alone.
    std::uint8_t modifiers;
    Key key;
};

TEST(ParseShortcut, AcceptsTheOfferedTextsAndUsualSpellings) {
    const Accepted cases[] = {
        {"Ctrl+Shift+R", kControl | kShift, Key::R},
        {"Ctrl+Shift+B", kControl | kShift, Key::B},
        {"F6", 0, Key::F6},
        {"F7", 0, Key::F7},
        {"F8", 0, Key::F8},
        {"F9", 0, Key::F9},
        {"F10", 0, Key::F10},
        {"F11", 0, Key::F11},
        {"F12", 0, Key::F12},
        {"control+shift+r", kControl | kShift, Key::R},
        {" Shift + Ctrl + r ", kControl | kShift, Key::R},
        {"Option+Cmd+Page Down", kAlt | kSuper, Key::PageDown},
        {"Alt+Meta+F24", kAlt | kSuper, Key::F24},
        {"Super+Return", kSuper, Key::Enter},
        {"Command+Esc", kSuper, Key::Escape},
        {"ctl+0", kControl, Key::Digit0},
        {"Shift+ArrowLeft", kShift, Key::Left},
        {"space", 0, Key::Space},
    };
    for (const auto& c : cases) {
        const ParsedShortcut parsed = parseShortcut(c.text);
        ASSERT_TRUE(parsed.combination) << c.text << ": " << parsed.error;
        EXPECT_EQ(*parsed.combination, (Combination{c.modifiers, c.key})) << c.text;
    }
}

TEST(ParseShortcut, RefusesWithItsOwnTexts) {
    // A name's place decides its error: Foo at the end is an unknown key, Hyper before a + an
    // unknown modifier. Unknown names are quoted alone, while errors of form quote the whole text.
    // Blanks alone count as an empty shortcut, not an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"Foo", "Unknown key name: Foo"},
        {"Ctrl+Shift+Foo", "Unknown key name: Foo"},
        {"F25", "Unknown key name: F25"},
        {"F0", "Unknown key name: F0"},
        {"Hyper+R", "Unknown modifier name: Hyper"},
        {"Ctrl+Shift", "Shortcut has no key: Ctrl+Shift"},
        {"R+T", "Shortcut has more than one key: R+T"},
        {"Ctrl++R", "Empty name in shortcut: Ctrl++R"},
        {"Ctrl+", "Empty name in shortcut: Ctrl+"},
        {"", "Shortcut is empty."},
        {"   ", "Shortcut is empty."},
    };
    for (const auto& [text, error] : cases) {
        const ParsedShortcut parsed = parseShortcut(text);
        EXPECT_FALSE(parsed.combination) << text;
        EXPECT_EQ(parsed.error, error) << text;
    }
}

TEST(ParseShortcut, KeyNamesParseBackToTheirKey) {
    // Relies on the values from 0 to Key::Pause all being keys; one numbered above Pause would go
    // untested.
    for (int k = 0; k <= static_cast<int>(Key::Pause); ++k) {
        const Key key = static_cast<Key>(k);
        const ParsedShortcut parsed = parseShortcut(keyName(key));
        ASSERT_TRUE(parsed.combination) << keyName(key);
        // Compares only the key, so modifiers in the result would go unnoticed here.
        EXPECT_EQ(parsed.combination->key, key) << keyName(key);
    }
}

}  // namespace
}  // namespace halvane::input
