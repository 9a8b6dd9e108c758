#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "halvane/input/shortcut_service.h"

namespace halvane::input {

// Turns the key codes going down and up on the keyboard into presses and releases of the
// registered combinations. It only watches: whichever application has the focus keeps its keys.
// A combination goes down when its key goes down while exactly its modifiers are held, and comes
// up when that same key code comes up, whatever the modifiers or the key mapping did meanwhile.
class HeldKeys {
public:
    static constexpr std::size_t kKeyCodes = 256;
    // For each key code, the modifier bits it sets while held (lock modifiers left out).
    using ModifierKeys = std::array<std::uint8_t, kKeyCodes>;

    struct Target {
        unsigned keycode;    // 0: the keyboard has no such key at the moment
        unsigned modifiers;  // exactly these must be held
    };

    void setModifierKeys(const ModifierKeys& keys) { modifierKeys_ = keys; }
    // The keys down when watching starts; they were pressed before, so none is reported.
    void setDown(const std::bitset<kKeyCodes>& down) { down_ = down; }

    void add(const Combination& combination, Target target, ShortcutService::Callback callback);
    // Forgets every combination and reports nothing, not even a release.
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    bool has(const Combination& combination) const;

    // After a change of the keyboard mapping: where each combination is now. A combination that
    // is down stays bound to the key code that pressed it until that code comes up.
    template <typename Resolve>
    void remap(Resolve resolve) {
        for (Entry& e : entries_) e.target = resolve(e.combination);
    }

    // A key code went down or up. A press of a key that is down already (auto-repeat) is none.
    void key(unsigned keycode, bool down);

private:
    struct Entry {
        Combination combination;
        Target target;
        ShortcutService::Callback callback;
        unsigned pressedBy = 0;  // the key code that holds it down, 0 while up
    };

    unsigned heldModifiers() const;

    ModifierKeys modifierKeys_{};
    std::bitset<kKeyCodes> down_;
    std::vector<Entry> entries_;
};

}  // namespace halvane::input
