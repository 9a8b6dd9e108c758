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

TEST_F(X11Input, ACombinationHeldByAnotherClientIsRefused) {
    ASSERT_TRUE(otherGrabs(XK_r, ControlMask | ShiftMask));

    X11ShortcutService service;
    const auto refusal = service.registerShortcut(*parseShortcut("Ctrl+Shift+R").combination,
                                                  [](KeyState) {});
    EXPECT_EQ(refusal, "another application holds this shortcut");

    std::atomic<bool> mouse = false;
    EXPECT_EQ(bindings(service, mouse, {"F9", "Ctrl+Shift+R"}, true, [](int, bool) {}),
              "Cannot register Ctrl+Shift+R: another application holds this shortcut");
    EXPECT_FALSE(mouse.load());
    // F9 was released again: the other client can take it now.
    EXPECT_TRUE(otherGrabs(XK_F9, 0));
    releaseGrabs();
}

TEST_F(X11Input, UnregisterAllReleasesTheGrabsAndForgetsTheCallbacks) {
    X11ShortcutService service;
    std::vector<KeyState> states;
    recordInto(states, service, "F8");
    ASSERT_EQ(service.unregisterAll(), std::nullopt);
    tap(XK_F8);
    pump(service, 200ms);
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(otherGrabs(XK_F8, 0));
    releaseGrabs();
}

TEST_F(X11Input, ButtonSourceSeesTheSideButtonsOnly) {
    X11ButtonSource source;
    const auto read = [&] {
        const SideButtons down = source.read();
        return std::pair(down.fourth, down.fifth);
    };
    EXPECT_EQ(read(), std::pair(false, false));
    button(8, true);
    EXPECT_EQ(read(), std::pair(true, false));
    button(9, true);
    EXPECT_EQ(read(), std::pair(true, true));
    button(8, false);
    EXPECT_EQ(read(), std::pair(false, true));
    button(9, false);
    EXPECT_EQ(read(), std::pair(false, false));
    for (unsigned n : {1u, 2u, 3u, 4u, 5u}) {
        button(n, true);
        EXPECT_EQ(read(), std::pair(false, false)) << "button " << n;
        button(n, false);
    }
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
