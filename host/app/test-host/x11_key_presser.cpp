/*
 * Turns a combination into X key codes and sends them as fake key events over one display
 * connection. The constructor opens the connection and checks for XTest; if either fails, display_
 * is left null and send() reports it later. press() and release() both go through send(), which
 * resolves and checks the codes before sending.
 */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "key_presser.h"

namespace halvane::testhost {
namespace {

// Table order is the order of pressing: Control, Shift, Alt, Super, using the left-hand key of
// each.
constexpr std::array<std::pair<std::uint8_t, KeySym>, 4> kModifierKeys{{
    {input::kControl, XK_Control_L},
    {input::kShift, XK_Shift_L},
    {input::kAlt, XK_Alt_L},
    {input::kSuper, XK_Super_L},
}};

class X11KeyPresser final : public KeyPresser {
public:
    X11KeyPresser() {
        display_ = XOpenDisplay(nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        if (display_ != nullptr && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
    }
    ~X11KeyPresser() override {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    X11KeyPresser(const X11KeyPresser&) = delete;
    X11KeyPresser& operator=(const X11KeyPresser&) = delete;

    input::Failure press(const input::Combination& combination) override {
        return send(combination, true);
    }
    input::Failure release(const input::Combination& combination) override {
        return send(combination, false);
    }

private:
    input::Failure send(const input::Combination& combination, bool down) {
        if (display_ == nullptr) return "the test host needs an X display with XTest";
        // The parser's key names are X key names for every key the interface offers.
        const std::string name(input::keyName(combination.key));
        std::vector<KeyCode> codes;
        for (const auto& [bit, keysym] : kModifierKeys) {
            if (combination.modifiers & bit) codes.push_back(XKeysymToKeycode(display_, keysym));
        }
        const KeySym keysym = XStringToKeysym(name.c_str());
        codes.push_back(keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym));
        // XKeysymToKeycode gives 0 for a symbol without a key. Checking before the loop below
        // means such a failure sends nothing and leaves no modifier held down.
        for (const KeyCode code : codes) {
            if (code == 0) return "the test host cannot press " + name + " on this display";
        }
        for (std::size_t i = 0; i < codes.size(); ++i) {
            // Release runs backwards: Ctrl+Shift+F7 goes down as Control, Shift, F7 and up as F7,
            // Shift, Control.
            const KeyCode code = down ? codes[i] : codes[codes.size() - 1 - i];
            XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
        }
        // Xlib buffers requests; this sends them and waits until the server has processed them.
        XSync(display_, False);
        return std::nullopt;
    }

    Display* display_ = nullptr;
};

}  // namespace

std::unique_ptr<KeyPresser> makeKeyPresser() { return std::make_unique<X11KeyPresser>(); }

}  // namespace halvane::testhost
