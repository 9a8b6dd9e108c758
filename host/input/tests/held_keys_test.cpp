/*
 * Plays sequences of key codes into HeldKeys and compares what its callbacks report. Keyboard sets
 * up the modifier bits and three shortcuts, and each report carries its shortcut's number, so a
 * single list shows both which one fired and in what order. The cases cover exact matching of
 * modifiers and the pairing of presses with releases, then a key that is held while the state is
 * seeded, remapped or cleared.
 */
#include "held_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::input {
namespace {

// A keyboard of a few key codes: Control, Shift and Alt set modifier bits 4, 1 and 8.
enum Code : unsigned { W = 25, R = 27, Ctrl = 37, Shift = 50, Alt = 64, F6 = 72, F7 = 73 };
constexpr unsigned kControlBit = 4;
constexpr unsigned kShiftBit = 1;
constexpr unsigned kAltBit = 8;

struct Step {
    unsigned code;
    bool down;
};
Step down(unsigned code) { return {code, true}; }
Step up(unsigned code) { return {code, false}; }

// F6 as "1", Ctrl+Shift+R as "2", F7 as "3"; each report is written "1+" or "1-".
class Keyboard {
public:
    Keyboard() {
        HeldKeys::ModifierKeys modifiers{};
        modifiers[Ctrl] = kControlBit;
        modifiers[Shift] = kShiftBit;
        modifiers[Alt] = kAltBit;
        keys.setModifierKeys(modifiers);
        bind("F6", {F6, 0});
        bind("Ctrl+Shift+R", {R, kControlBit | kShiftBit});
        bind("F7", {F7, 0});
    }
    void bind(const char* text, HeldKeys::Target target) {
        const std::string n = std::to_string(++bound);
        // The number is captured by value because bound moves on. The captured this means that a
        // Keyboard must not be copied or moved once built.
        keys.add(*parseShortcut(text).combination, target, [this, n](KeyState s) {
            reports.push_back(n + (s == KeyState::Pressed ? "+" : "-"));
        });
    }
    void play(const std::vector<Step>& steps) {
        for (const Step& s : steps) keys.key(s.code, s.down);
    }

    HeldKeys keys;
    std::vector<std::string> reports;
    int bound = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> reports;
};

TEST(HeldKeys, EveryPressHasOneReleaseAndOnlyExactModifiersPress) {
    // Modifiers count at the moment the key goes down. Where F6 is pressed during Ctrl+Shift+R,
    // the bits are 4 | 1 = 5 while F6 wants 0, so neither its press nor its release is reported.
    const std::vector<Case> cases = {
        {"overlap, first up first", {down(F6), down(F7), up(F6), up(F7)}, {"1+", "3+", "1-", "3-"}},
        {"overlap, nested", {down(F6), down(F7), up(F7), up(F6)}, {"1+", "3+", "3-", "1-"}},
        {"modifiers up before the key",
         {down(Ctrl), down(Shift), down(R), up(Ctrl), up(Shift), up(R)},
         {"2+", "2-"}},
        {"talk key pressed while the other combination is held",
         {down(Ctrl), down(Shift), down(R), down(F6), up(R), up(F6), up(Shift), up(Ctrl)},
         {"2+", "2-"}},
        {"one modifier too many", {down(Ctrl), down(Shift), down(Alt), down(R), up(R)}, {}},
        {"one modifier missing", {down(Shift), down(R), up(R), up(Shift)}, {}},
        {"modifiers after the key", {down(R), down(Ctrl), down(Shift), up(R)}, {}},
        {"a modifier on a plain key", {down(Ctrl), down(F6), up(F6), up(Ctrl)}, {}},
        {"other keys held meanwhile", {down(W), down(F6), up(W), up(F6)}, {"1+", "1-"}},
        {"auto-repeat", {down(F6), down(F6), down(F6), up(F6)}, {"1+", "1-"}},
        {"a release without a press", {up(F6), up(R)}, {}},
    };
    for (const Case& c : cases) {
        Keyboard keyboard;
        keyboard.play(c.steps);
        EXPECT_EQ(keyboard.reports, c.reports) << c.name;
    }
}

TEST(HeldKeys, AKeyAlreadyDownWhenWatchingStartsIsNoPress) {
    Keyboard keyboard;
    std::bitset<HeldKeys::kKeyCodes> held;
    held.set(F6);
    held.set(Ctrl);
    keyboard.keys.setDown(held);
    // The first release of F6 has no reported press to match and stays silent. Once Ctrl is up as
    // well, the last press of F6 counts as usual.
    keyboard.play({up(F6), down(F7), up(F7), up(Ctrl), down(F6), up(F6)});
    // Control was held at the start, so F7 was not pressed alone.
    EXPECT_EQ(keyboard.reports, (std::vector<std::string>{"1+", "1-"}));
}

TEST(HeldKeys, AMappingChangeWhileHeldReleasesByTheKeyThatPressed) {
    Keyboard keyboard;
    keyboard.play({down(F6)});
    // F6 moves to another key code.
    keyboard.keys.remap([](const Combination& c) {
        // The other two shortcuts get key code 0, the value registration treats as a key the
        // keyboard lacks.
        return c.key == Key::F6 ? HeldKeys::Target{90, 0} : HeldKeys::Target{0, 0};
    });
    // The first release still ends the press made under the old code. The next pair on that code
    // reports nothing, and code 90 gives the second "1+" and "1-".
    keyboard.play({up(F6), down(F6), up(F6), down(90), up(90)});
    EXPECT_EQ(keyboard.reports, (std::vector<std::string>{"1+", "1-", "1+", "1-"}));
}

TEST(HeldKeys, ClearingWhileHeldReportsNothingFurther) {
    Keyboard keyboard;
    keyboard.play({down(F6)});
    keyboard.keys.clear();
    keyboard.play({up(F6), down(F6), up(F6)});
    // No "1-" follows, because clearing drops the held shortcut without reporting a release.
    EXPECT_EQ(keyboard.reports, (std::vector<std::string>{"1+"}));
}

}  // namespace
}  // namespace halvane::input
