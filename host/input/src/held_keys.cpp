/*
 * Tracks which key codes are down and tells each registered combination when it is pressed and
 * released. `key` drives it all, comparing the modifiers held with each entry's target.
 */
#include "held_keys.h"

#include <algorithm>
#include <utility>

namespace halvane::input {

void HeldKeys::add(const Combination& combination, Target target,
                   ShortcutService::Callback callback) {
    entries_.push_back(Entry{combination, target, std::move(callback)});
}

bool HeldKeys::has(const Combination& combination) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.combination == combination; });
}

unsigned HeldKeys::heldModifiers() const {
    unsigned held = 0;
    for (std::size_t code = 0; code < kKeyCodes; ++code) {
        if (down_[code]) held |= modifierKeys_[code];
    }
    return held;
}

void HeldKeys::key(unsigned keycode, bool down) {
    if (keycode == 0 || keycode >= kKeyCodes) return;
    if (down) {
        if (down_[keycode]) return;
        // Read before this key is marked down, so its own modifier bits don't count against the
        // exact match.
        const unsigned held = heldModifiers();
        down_.set(keycode);
        for (Entry& e : entries_) {
            if (e.pressedBy != 0 || e.target.keycode != keycode || e.target.modifiers != held) {
                continue;
            }
            e.pressedBy = keycode;
            e.callback(KeyState::Pressed);
        }
    } else {
        down_.reset(keycode);
        for (Entry& e : entries_) {
            // Matched by the code that pressed it, not by target, so a release still arrives after
            // `remap` or after the modifiers were let go first.
            if (e.pressedBy != keycode) continue;
            e.pressedBy = 0;
            e.callback(KeyState::Released);
        }
    }
}

}  // namespace halvane::input
