/*
 * Passes each shortcut text through parseShortcut and then portalTrigger, and compares the result
 * with a handwritten literal, so a mismatch can come from either step.
 */
#include "portal_trigger.h"

#include <gtest/gtest.h>

namespace halvane::input {
namespace {

struct Case {
    const char* text;
    const char* trigger;
};

// The page's nine texts, and the spellings that differ most from the portal's keysym names.
constexpr Case kCases[] = {
    {"Ctrl+Shift+R", "CTRL+SHIFT+r"},
    {"Ctrl+Shift+B", "CTRL+SHIFT+b"},
    {"F6", "F6"},
    {"F12", "F12"},
    {"Alt+Shift+Ctrl+Super+7", "CTRL+ALT+SHIFT+LOGO+7"},
    {"Cmd+PageDown", "LOGO+Page_Down"},
    {"Shift+Enter", "SHIFT+Return"},
    {"Ctrl+Backspace", "CTRL+BackSpace"},
    {"Alt+`", "ALT+grave"},
    {"Ctrl+'", "CTRL+apostrophe"},
    {"Ctrl+[", "CTRL+bracketleft"},
    {"PrintScreen", "Print"},
    {"ScrollLock", "Scroll_Lock"},
    {"Pause", "Pause"},
    {"Space", "space"},
};

TEST(PortalTrigger, WritesTheKeysymNamesAfterTheModifiers) {
    for (const Case& c : kCases) {
        const ParsedShortcut parsed = parseShortcut(c.text);
        // A text that fails to parse ends the whole test here, before the dereference below.
        ASSERT_TRUE(parsed.combination) << c.text << ": " << parsed.error;
        // Modifier order is fixed, not as typed: Alt+Shift+Ctrl+Super+7 must give
        // CTRL+ALT+SHIFT+LOGO+7.
        EXPECT_EQ(portalTrigger(*parsed.combination), c.trigger) << c.text;
    }
}

}  // namespace
}  // namespace halvane::input
