#include "portal_trigger.h"

#include <array>
#include <string_view>

namespace halvane::input {
namespace {

// In the order of Key, from Key::Space on: the keysym names xkbcommon knows them by.
constexpr auto kNamedKeysyms = std::to_array<std::string_view>({
    "space",     "Tab",       "Return",      "Escape",       "BackSpace",  "Insert",
    "Delete",    "Home",      "End",         "Page_Up",      "Page_Down",  "Up",
    "Down",      "Left",      "Right",       "minus",        "equal",      "comma",
    "period",    "slash",     "backslash",   "semicolon",    "apostrophe", "bracketleft",
    "bracketright", "grave",  "Print",       "Scroll_Lock",  "Pause",
});
static_assert(kNamedKeysyms.size() == keysFrom(Key::Space, kLastKey));

std::string keysymName(Key key) {
    const int k = static_cast<int>(key);
    // Letters are named by their lower-case keysym; the shift state is in the modifiers.
    if (key <= Key::Z) return std::string(1, static_cast<char>('a' + k));
    // Digits and F1..F24 are named as the parser names them.
    if (key <= Key::F24) return std::string(keyName(key));
    return std::string(kNamedKeysyms[static_cast<std::size_t>(k - static_cast<int>(Key::Space))]);
}

}  // namespace

std::string portalTrigger(const Combination& combination) {
    std::string trigger;
    const auto add = [&](std::uint8_t bit, std::string_view name) {
        if (combination.modifiers & bit) trigger.append(name).append("+");
    };
    add(kControl, "CTRL");
    add(kAlt, "ALT");
    add(kShift, "SHIFT");
    add(kSuper, "LOGO");
    return trigger + keysymName(combination.key);
}

}  // namespace halvane::input
