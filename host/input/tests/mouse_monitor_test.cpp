/*
 * Runs MouseMonitor pass by pass against scripted button and flag changes, in simulated time.
 * Before each pass run() sets the flag to what is due, read() answers the buttons due, and the
 * monitor's own sleep() moves the clock on. The tests compare the emitted masks, the number of
 * reads and the lengths of the sleeps. In a mask the fourth button counts 1 and the fifth 2, so
 * both together give 3.
 */
#include "halvane/input/mouse_monitor.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace halvane::input {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A scripted session: the buttons and the flag change at given times on a fake clock that only
// the monitor's sleeps move forward.
class Script : public ButtonSource {
public:
    struct Buttons {
        int at;  // ms
        SideButtons down;
    };
    struct Flag {
        int at;  // ms
        bool on;
    };

    SideButtons read() override {
        ++reads;
        SideButtons down;
        // The last entry already due wins, so a script has to list its changes in ascending time.
        for (const Buttons& b : buttons) {
            if (milliseconds(b.at) <= now) down = b.down;
        }
        return down;
    }
    void sleep(nanoseconds duration) override {
        sleeps.push_back(duration);
        now += duration;
    }

    // Runs passes until the clock reaches `untilMs`, answering the masks emitted.
    std::vector<int> run(int untilMs) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        std::vector<int> emitted;
        MouseMonitor monitor(flag, *this, [&](int mask) {
            if (failEmits > 0) {
                // Counted down before the throw, so just the first failEmits reports fail, and
                // those are not recorded.
                --failEmits;
                throw std::runtime_error("page gone");
            }
            emitted.push_back(mask);
        });
        // Time passes only in sleep(), so the loop ends only if the passes sleep.
        while (now < milliseconds(untilMs)) {
            for (const Flag& f : flags) {
                if (milliseconds(f.at) <= now) flag->store(f.on);
            }
            monitor.pass();
        }
        return emitted;
    }

    std::vector<Buttons> buttons;
    std::vector<Flag> flags{{0, true}};
    int failEmits = 0;
    nanoseconds now{0};
    int reads = 0;
    std::vector<nanoseconds> sleeps;
};

constexpr SideButtons kNone{false, false};
constexpr SideButtons kFourth{true, false};
constexpr SideButtons kFifth{false, true};
constexpr SideButtons kBoth{true, true};

struct Case {
    const char* name;
    std::vector<Script::Flag> flags;
    std::vector<Script::Buttons> buttons;
    std::vector<int> emitted;
};

TEST(MouseMonitor, ReportsChangesOfTheMaskBetweenEnabledPasses) {
    // While on, the buttons are sampled at multiples of 10 ms. Changes at 103 and 107 are
    // therefore both first seen at 110 and give a single 3, and a press at 102 that ends at 108 is
    // not seen at all.
    const Case cases[] = {
        {"press 4, press 5, release 4, release 5",
         {{0, true}},
         {{100, kFourth}, {200, kBoth}, {300, kFifth}, {400, kNone}},
         {1, 3, 2, 0}},
        {"both pressed within one interval", {{0, true}}, {{103, kFourth}, {107, kBoth}}, {3}},
        {"press and release between two samples", {{0, true}}, {{102, kFourth}, {108, kNone}},
         {}},
        {"button held while switched on: reported at the next change",
         {{0, false}, {100, true}},
         {{50, kFourth}, {300, kNone}},
         {0}},
        {"switched off while held: no release, no report while off",
         {{0, true}, {200, false}},
         {{100, kFourth}, {300, kNone}, {350, kBoth}},
         {1}},
        {"switched on again: the arming pass only takes the mask",
         {{0, true}, {200, false}, {400, true}},
         {{100, kFourth}, {300, kFifth}, {500, kNone}},
         {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.flags = c.flags;
        script.buttons = c.buttons;
        EXPECT_EQ(script.run(1000), c.emitted);
    }
}

TEST(MouseMonitor, WhileOffNoButtonIsQueriedAndPassesAre50msApart) {
    Script script;
    script.flags = {{0, false}};
    script.buttons = {{100, kFourth}, {200, kBoth}};
    EXPECT_TRUE(script.run(1000).empty());
    EXPECT_EQ(script.reads, 0);
    // 1000 ms at 50 ms a pass makes 20 sleeps.
    EXPECT_EQ(script.sleeps, std::vector<nanoseconds>(20, milliseconds(50)));
}

TEST(MouseMonitor, WhileOnOneReadEvery10ms) {
    Script script;
    script.flags = {{0, false}, {100, true}};
    script.run(200);
    // The passes at 0 and 50 find the flag off and read nothing. From 100 to 190 there are ten
    // passes with one read each, the arming pass included.
    EXPECT_EQ(script.reads, 10);
    const std::vector<nanoseconds> expected{milliseconds(50), milliseconds(50), milliseconds(10),
                                            milliseconds(10), milliseconds(10), milliseconds(10),
                                            milliseconds(10), milliseconds(10), milliseconds(10),
                                            milliseconds(10), milliseconds(10), milliseconds(10)};
    EXPECT_EQ(script.sleeps, expected);
}

TEST(MouseMonitor, AFailedEmitIsDroppedAndNotRepeated) {
    Script script;
    script.buttons = {{100, kFourth}, {200, kBoth}};
    script.failEmits = 1;
    // The mask 1 due at 100 is lost with the failed emit. The next report is the 3 at 200, so the
    // monitor had already moved on to the new mask and did not retry.
    EXPECT_EQ(script.run(400), (std::vector<int>{3}));
}

}  // namespace
}  // namespace halvane::input
