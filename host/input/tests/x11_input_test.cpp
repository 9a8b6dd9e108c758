// The X11 service and button source against a real X server (Xvfb under ./test), driven with
// XTest from a connection of the test's own, which also plays the other application.
#include <gtest/gtest.h>
#include <poll.h>
// After GoogleTest, whose templates use names that Xlib defines as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <set>
#include <string>

#include "halvane/input/bindings.h"
#include "x11_button_source.h"
#include "x11_shortcut_service.h"

namespace halvane::input {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class X11Input : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server: DISPLAY is unset";
        other_ = XOpenDisplay(nullptr);
        ASSERT_NE(other_, nullptr);
    }
    void TearDown() override {
        if (other_ != nullptr) XCloseDisplay(other_);
    }

    void key(KeySym keysym, bool down) {
        XTestFakeKeyEvent(other_, XKeysymToKeycode(other_, keysym), down, CurrentTime);
        XSync(other_, False);
    }
    void tap(KeySym keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    // Whether the other client gets the grab; it keeps it until releaseGrabs().
    bool otherGrabs(KeySym keysym, unsigned modifiers) {
        static int error;
        error = 0;
        const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
            error = e->error_code;
            return 0;
        });
        XGrabKey(other_, XKeysymToKeycode(other_, keysym), modifiers, DefaultRootWindow(other_),
                 False, GrabModeAsync, GrabModeAsync);
        XSync(other_, False);
        XSetErrorHandler(previous);
        return error == 0;
    }
    void releaseGrabs() {
        XUngrabKey(other_, AnyKey, AnyModifier, DefaultRootWindow(other_));
        XSync(other_, False);
    }
    void button(unsigned n, bool down) {
        XTestFakeButtonEvent(other_, n, down, CurrentTime);
        XSync(other_, False);
    }

    // Lets the service handle whatever arrives for `duration`.
    static void pump(ShortcutService& service, std::chrono::milliseconds duration) {
        const auto end = Clock::now() + duration;
        for (auto now = Clock::now(); now < end; now = Clock::now()) {
            pollfd fd{service.eventFd(), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
            if (poll(&fd, 1, static_cast<int>(left.count()) + 1) > 0) service.dispatch();
        }
        service.dispatch();
    }

    Display* other_ = nullptr;
};

void recordInto(std::vector<KeyState>& states, X11ShortcutService& service, const char* text) {
    const auto failure = service.registerShortcut(
        *parseShortcut(text).combination, [&states](KeyState s) { states.push_back(s); });
    EXPECT_EQ(failure, std::nullopt);
}

TEST_F(X11Input, PressAndReleaseReachTheCallbackWhicheverKeyComesUpFirst) {
    const std::initializer_list<KeySym> releaseOrders[] = {
        {XK_b, XK_Shift_L, XK_Control_L},
        {XK_Control_L, XK_Shift_L, XK_b},
    };
    for (const auto& order : releaseOrders) {
        X11ShortcutService service;
        std::vector<KeyState> states;
        recordInto(states, service, "Ctrl+Shift+B");
        key(XK_Control_L, true);
        key(XK_Shift_L, true);
        key(XK_b, true);
        for (KeySym k : order) key(k, false);
        pump(service, 200ms);
        EXPECT_EQ(states, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
    }
}

TEST_F(X11Input, CapsLockAndNumLockDoNotHideTheShortcut) {
    for (KeySym lock : {XK_Caps_Lock, XK_Num_Lock}) {
        X11ShortcutService service;
        std::vector<KeyState> states;
        recordInto(states, service, "Ctrl+Shift+R");
        tap(lock);
        key(XK_Control_L, true);
        key(XK_Shift_L, true);
        tap(XK_r);
        key(XK_Shift_L, false);
        key(XK_Control_L, false);
        tap(lock);
        pump(service, 200ms);
        EXPECT_EQ(states, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}))
            << XKeysymToString(lock);
    }
}

TEST_F(X11Input, OtherCombinationsOfTheKeyAreNotReported) {
    X11ShortcutService service;
    std::vector<KeyState> states;
    recordInto(states, service, "Ctrl+Shift+R");
    tap(XK_r);
    key(XK_Control_L, true);
    tap(XK_r);
    key(XK_Control_L, false);
    pump(service, 200ms);
    EXPECT_TRUE(states.empty());
}

TEST_F(X11Input, AHeldKeyGivesOnePressAndOneRelease) {
    XKeyboardState keyboard;
    XGetKeyboardControl(other_, &keyboard);
    ASSERT_EQ(keyboard.global_auto_repeat, AutoRepeatModeOn) << "the server must auto-repeat";

    X11ShortcutService service;
    std::vector<KeyState> states;
    recordInto(states, service, "F7");
    key(XK_F7, true);
    pump(service, 1200ms);
    key(XK_F7, false);
    pump(service, 200ms);
    EXPECT_EQ(states, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
}

TEST_F(X11Input, ACombinationAnotherClientGrabsIsStillReportedAndNotTaken) {
    // The other client's passive grab turns into an active keyboard grab while the keys are down.
    ASSERT_TRUE(otherGrabs(XK_r, ControlMask | ShiftMask));
    X11ShortcutService service;
    std::vector<KeyState> states;
    recordInto(states, service, "Ctrl+Shift+R");
    key(XK_Control_L, true);
    key(XK_Shift_L, true);
    tap(XK_r);
    key(XK_Shift_L, false);
    key(XK_Control_L, false);
    pump(service, 200ms);
    EXPECT_EQ(states, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
    // Nothing was taken from the other client: its grab still works and it hears the key.
    int pressesSeen = 0;
    for (XEvent event; XPending(other_) > 0;) {
        XNextEvent(other_, &event);
        if (event.type == KeyPress) ++pressesSeen;
    }
    EXPECT_EQ(pressesSeen, 1);
    releaseGrabs();
}

TEST_F(X11Input, UnregisterAllForgetsTheCallbacksEvenOfAKeyHeldMeanwhile) {
    X11ShortcutService service;
    std::vector<KeyState> states;
    recordInto(states, service, "F8");
    key(XK_F8, true);
    pump(service, 100ms);
    ASSERT_EQ(service.unregisterAll(), std::nullopt);
    key(XK_F8, false);
    tap(XK_F8);
    pump(service, 200ms);
    EXPECT_EQ(states, (std::vector<KeyState>{KeyState::Pressed}));
}

TEST_F(X11Input, TheSameCombinationTwiceIsRefusedAndNothingStaysBound) {
    X11ShortcutService service;
    std::vector<int> heard;
    std::atomic<bool> mouse = false;
    EXPECT_EQ(bindings(service, mouse, {"F6", "f6"}, true, [&](int n, bool) { heard.push_back(n); }),
              "Cannot register f6: the same shortcut is registered already");
    tap(XK_F6);
    pump(service, 200ms);
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(mouse.load());
}

// Moves the key symbol F6 to a key code that types nothing, and back when done.
class MovedKey {
public:
    explicit MovedKey(Display* display) : display_(display) {
        int min = 0;
        int max = 0;
        XDisplayKeycodes(display_, &min, &max);
        from_ = XKeysymToKeycode(display_, XK_F6);
        for (int code = max; code >= min && to_ == 0; --code) {
            if (typesNothing(static_cast<KeyCode>(code))) to_ = static_cast<KeyCode>(code);
        }
    }
    bool usable() const { return from_ != 0 && to_ != 0; }
    void move(bool there) {
        KeySym f6 = XK_F6;
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display_, there ? to_ : from_, 1, &f6, 1);
        XChangeKeyboardMapping(display_, there ? from_ : to_, 1, &none, 1);
        XSync(display_, False);
    }
    KeyCode from() const { return from_; }
    KeyCode to() const { return to_; }

private:
    bool typesNothing(KeyCode code) const {
        int perCode = 0;
        KeySym* syms = XGetKeyboardMapping(display_, code, 1, &perCode);
        bool nothing = true;
        for (int i = 0; i < perCode; ++i) nothing = nothing && syms[i] == NoSymbol;
        XFree(syms);
        return nothing;
    }

    Display* display_;
    KeyCode from_ = 0;
    KeyCode to_ = 0;
};

TEST_F(X11Input, AKeyboardMappingChangeNeitherSticksAHeldKeyNorLosesTheShortcut) {
    MovedKey moved(other_);
    ASSERT_TRUE(moved.usable());
    X11ShortcutService service;
    std::vector<KeyState> states;
    recordInto(states, service, "F6");
    const auto code = [&](KeyCode c, bool down) {
        XTestFakeKeyEvent(other_, c, down, CurrentTime);
        XSync(other_, False);
    };
    code(moved.from(), true);
    pump(service, 100ms);
    moved.move(true);
    pump(service, 200ms);
    code(moved.from(), false);
    code(moved.to(), true);
    code(moved.to(), false);
    pump(service, 200ms);
    moved.move(false);
    EXPECT_EQ(states, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released,
                                             KeyState::Pressed, KeyState::Released}));
}

// Random presses and releases of both talk keys, their modifiers and other keys: whatever the
// order, each shortcut alternates press and release and ends released once every key is up.
TEST_F(X11Input, RandomPlayLeavesNoShortcutDown) {
    X11ShortcutService service;
    std::vector<std::vector<KeyState>> states(2);
    recordInto(states[0], service, "F6");
    recordInto(states[1], service, "Ctrl+Shift+R");
    const KeySym keys[] = {XK_F6, XK_r, XK_Control_L, XK_Shift_L, XK_Alt_L, XK_w, XK_a, XK_F7};
    std::mt19937 random(20261219);
    std::set<KeySym> held;
    for (int step = 0; step < 400; ++step) {
        const KeySym k = keys[random() % std::size(keys)];
        const bool down = !held.contains(k);
        key(k, down);
        if (down) {
            held.insert(k);
        } else {
            held.erase(k);
        }
        if (step % 50 == 0) pump(service, 10ms);
    }
    for (KeySym k : held) key(k, false);
    pump(service, 300ms);
    for (const auto& reported : states) {
        ASSERT_FALSE(reported.empty()) << "the play never pressed a shortcut";
        ASSERT_EQ(reported.size() % 2, 0u);
        for (std::size_t i = 0; i < reported.size(); ++i) {
            EXPECT_EQ(reported[i], i % 2 == 0 ? KeyState::Pressed : KeyState::Released) << i;
        }
    }
}

TEST_F(X11Input, ButtonSourceSeesTheSideButtonsOnly) {
    X11ButtonSource source;
    // The buttons arrive as events while the source sleeps, as between the monitor's passes:
    // each read waits until the expected state shows.
    const auto expectRead = [&](bool fourth, bool fifth) {
        const auto end = Clock::now() + 2s;
        SideButtons down = source.read();
        while ((down.fourth != fourth || down.fifth != fifth) && Clock::now() < end) {
            source.sleep(1ms);
            down = source.read();
        }
        EXPECT_EQ(std::pair(down.fourth, down.fifth), std::pair(fourth, fifth));
    };
    expectRead(false, false);
    button(8, true);
    expectRead(true, false);
    button(9, true);
    expectRead(true, true);
    button(8, false);
    expectRead(false, true);
    button(9, false);
    expectRead(false, false);
    // Button 8 afterwards marks the point by which another button's change would have shown.
    for (unsigned n : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(n);
        button(n, true);
        button(8, true);
        expectRead(true, false);
        button(n, false);
        button(8, false);
        expectRead(false, false);
    }
}

TEST_F(X11Input, ButtonSourceTakesTheButtonsAnewAfterIdling) {
    X11ButtonSource source;
    button(8, true);
    EXPECT_TRUE(source.read().fourth);
    source.idle();
    // Changes while idle are not heard as events, but the next read starts from the truth.
    button(8, false);
    button(9, true);
    const SideButtons down = source.read();
    EXPECT_EQ(std::pair(down.fourth, down.fifth), std::pair(false, true));
    button(9, false);
}

// Qt's own handler is not there when it drives another platform than X, or not yet: an X error
// on any connection of the process must not end it once either talk input is up.
TEST(X11InputErrors, AnXErrorDoesNotEndTheProcess) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server: DISPLAY is unset";
    // A fresh process for each case, so that no earlier case has set up the handler.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto withErrorOnAnotherConnection = [] {
        Display* display = XOpenDisplay(nullptr);
        // No client owns the window id 1: the server answers BadWindow.
        XUnmapWindow(display, 1);
        XSync(display, False);
        XCloseDisplay(display);
        std::_Exit(0);
    };
    EXPECT_EXIT(
        {
            X11ButtonSource source;
            withErrorOnAnotherConnection();
        },
        ::testing::ExitedWithCode(0), "")
        << "button source";
    EXPECT_EXIT(
        {
            X11ShortcutService service;
            withErrorOnAnotherConnection();
        },
        ::testing::ExitedWithCode(0), "")
        << "shortcut service";
}

// Without an X server (a pure Wayland session) nothing crashes and the reason says why.
TEST(X11InputWithoutServer, RefusesWithAReasonAndReadsNoButtons) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    {
        X11ShortcutService service;
        X11ButtonSource source;
        EXPECT_EQ(service.eventFd(), -1);
        std::atomic<bool> mouse = false;
        EXPECT_EQ(bindings(service, mouse, {"Ctrl+Shift+R", "Ctrl+Shift+B"}, true,
                           [](int, bool) {}),
                  "Cannot register Ctrl+Shift+R: global shortcuts need an X11 session");
        EXPECT_FALSE(mouse.load());
        EXPECT_EQ(bindings(service, mouse, {}, false, [](int, bool) {}), std::nullopt);
        service.dispatch();
        EXPECT_FALSE(source.read().fourth || source.read().fifth);
    }
    if (display != nullptr) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace halvane::input
