/*
 * Turns raw key events into shortcut callbacks. The constructor connects and reads the modifier
 * mapping; registering resolves a combination to a key code and modifier mask and hands both to
 * keys_. dispatch() then feeds keys_ the raw presses and releases and leaves the matching to it.
 * Raw events are selected with the first registration and dropped when all are released. A change
 * of the keyboard mapping rebuilds the masks and resolves the held combinations again.
 */
#include "x11_shortcut_service.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <array>
#include <bitset>

#include "x11_errors.h"
#include "x11_raw_events.h"

namespace halvane::input {
namespace {

// clang-format off
constexpr auto kLetters = std::to_array<KeySym>({
    XK_a, XK_b, XK_c, XK_d, XK_e, XK_f, XK_g, XK_h, XK_i, XK_j, XK_k, XK_l, XK_m,
    XK_n, XK_o, XK_p, XK_q, XK_r, XK_s, XK_t, XK_u, XK_v, XK_w, XK_x, XK_y, XK_z,
});
// Indexed by the distance from Key::Space, so the order has to follow the enum; the assertion
// below compares only the counts.
constexpr auto kNamedKeys = std::to_array<KeySym>({
    XK_space, XK_Tab, XK_Return, XK_Escape, XK_BackSpace, XK_Insert, XK_Delete, XK_Home, XK_End,
    XK_Prior, XK_Next, XK_Up, XK_Down, XK_Left, XK_Right, XK_minus, XK_equal, XK_comma, XK_period,
    XK_slash, XK_backslash, XK_semicolon, XK_apostrophe, XK_bracketleft, XK_bracketright,
    XK_grave, XK_Print, XK_Scroll_Lock, XK_Pause,
});
// clang-format on
static_assert(kLetters.size() == keysFrom(Key::A, Key::Z));
static_assert(kNamedKeys.size() == keysFrom(Key::Space, kLastKey));
// Digits and function keys are counted from XK_0 and XK_F1, whose runs are contiguous.
static_assert(XK_9 - XK_0 + 1 == keysFrom(Key::Digit0, Key::Digit9));
static_assert(XK_F24 - XK_F1 + 1 == keysFrom(Key::F1, Key::F24));

// The comparisons rely on the enum running letters, digits, function keys, named keys. Key::F6
// gives XK_F1 + 5, which is XK_F6.
KeySym keysymOf(Key key) {
    const int k = static_cast<int>(key);
    if (key <= Key::Z) return kLetters[static_cast<std::size_t>(k)];
    if (key <= Key::Digit9) return XK_0 + static_cast<KeySym>(k - static_cast<int>(Key::Digit0));
    if (key <= Key::F24) return XK_F1 + static_cast<KeySym>(k - static_cast<int>(Key::F1));
    return kNamedKeys[static_cast<std::size_t>(k - static_cast<int>(Key::Space))];
}

// The modifier bit that a key with this symbol sets, or 0 when no modifier carries it.
unsigned maskOf(const HeldKeys::ModifierKeys& keys, Display* display, KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    return code == 0 ? 0 : keys[code];
}

}  // namespace

X11ShortcutService::X11ShortcutService() {
    // Xlib wants XInitThreads ahead of its other calls when several threads use it, so it precedes
    // the error handler and the connection.
    XInitThreads();
    keepXErrorsNonFatal();
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        unavailable_ = "global shortcuts need an X11 session";
        return;
    }
    xinputOpcode_ = rawEventsOpcode(display_);
    if (xinputOpcode_ == 0) {
        unavailable_ = "the X server lacks XInput 2.1, which global shortcuts need";
        return;
    }
    readMapping();
}

X11ShortcutService::~X11ShortcutService() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

void X11ShortcutService::readMapping() {
    HeldKeys::ModifierKeys modifierKeys{};
    XModifierKeymap* map = XGetModifierMapping(display_);
    for (int modifier = 0; modifier < 8; ++modifier) {
        // The map holds eight rows of max_keypermod key codes, with 0 in unused places. With 4
        // keys a row, the second Control key is at 2 * 4 + 1 = 9 and sets bit 1 << 2, which is
        // ControlMask.
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code != 0) modifierKeys[code] |= static_cast<std::uint8_t>(1u << modifier);
        }
    }
    XFreeModifiermap(map);
    // Caps Lock and Num Lock change what keys type, not which combination is meant.
    const unsigned locks = LockMask | maskOf(modifierKeys, display_, XK_Num_Lock);
    for (auto& bits : modifierKeys) bits = static_cast<std::uint8_t>(bits & ~locks);

    // Read once the lock bits are gone, so these masks hold only bits that keys_ can see set. The
    // fallbacks are the customary places of Alt and Super.
    altMask_ = maskOf(modifierKeys, display_, XK_Alt_L);
    if (altMask_ == 0) altMask_ = Mod1Mask;
    superMask_ = maskOf(modifierKeys, display_, XK_Super_L);
    if (superMask_ == 0) superMask_ = Mod4Mask;
    keys_.setModifierKeys(modifierKeys);
}

HeldKeys::Target X11ShortcutService::targetOf(const Combination& combination) const {
    unsigned modifiers = 0;
    if (combination.modifiers & kControl) modifiers |= ControlMask;
    if (combination.modifiers & kShift) modifiers |= ShiftMask;
    if (combination.modifiers & kAlt) modifiers |= altMask_;
    if (combination.modifiers & kSuper) modifiers |= superMask_;
    return {XKeysymToKeycode(display_, keysymOf(combination.key)), modifiers};
}

// Raw key events are wanted only while a shortcut is registered; each start begins from the
// keys down at that moment, so a key already held is not taken for a press.
void X11ShortcutService::watch(bool on) {
    if (!on) {
        selectRawEvents(display_, {});
        return;
    }
    // Selecting before asking for the keymap means a key that changes between the two still
    // arrives as an event.
    selectRawEvents(display_, {XI_RawKeyPress, XI_RawKeyRelease});
    std::array<char, 32> keymap{};
    XQueryKeymap(display_, keymap.data());
    std::bitset<HeldKeys::kKeyCodes> down;
    for (std::size_t code = 0; code < down.size(); ++code) {
        // The keymap has one bit per key code, lowest bit first: code 37 is bit 5 of byte 4.
        down[code] = (keymap[code / 8] >> (code % 8)) & 1;
    }
    keys_.setDown(down);
}

Failure X11ShortcutService::unregisterAll() {
    if (!unavailable_.empty() || keys_.empty()) return std::nullopt;
    // Emptied before the drain below, so the late events that dispatch() passes to keys_ find no
    // shortcut to report.
    keys_.clear();
    watch(false);
    // Events already on their way belong to the shortcuts just released; they are read and
    // dropped here, so none reaches a later registration.
    XSync(display_, False);
    // XSync with False keeps the events it brings in on the queue. Taking them off here, not by
    // discarding them in XSync, lets a mapping change among them still be handled.
    dispatch();
    return std::nullopt;
}

ParsedShortcut X11ShortcutService::parse(std::string_view text) const {
    return parseShortcut(text);
}

Failure X11ShortcutService::registerShortcut(const Combination& combination, Callback callback) {
    if (!unavailable_.empty()) return unavailable_;
    if (keys_.has(combination)) return "the same shortcut is registered already";
    const HeldKeys::Target target = targetOf(combination);
    if (target.keycode == 0) {
        return "this keyboard has no " + std::string(keyName(combination.key)) + " key";
    }
    // The checks above return first, so a refused registration starts no watching. Later ones find
    // keys_ filled and leave the known key state as it is.
    if (keys_.empty()) watch(true);
    keys_.add(combination, target, std::move(callback));
    return std::nullopt;
}

int X11ShortcutService::eventFd() const {
    return display_ == nullptr ? -1 : ConnectionNumber(display_);
}

void X11ShortcutService::dispatch() {
    if (display_ == nullptr) return;
    // The queue is emptied completely, because events Xlib has already read from the socket no
    // longer make eventFd() readable.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
    }
}

void X11ShortcutService::handle(XEvent& event) {
    if (event.type == MappingNotify) {
        if (event.xmapping.request == MappingPointer) return;
        // Xlib looks key symbols up in a cache of its own, so the refresh has to come before
        // readMapping() and targetOf(), which would otherwise resolve against the old layout.
        XRefreshKeyboardMapping(&event.xmapping);
        readMapping();
        keys_.remap([this](const Combination& c) { return targetOf(c); });
        return;
    }
    const auto raw = readRawEvent(display_, event, xinputOpcode_, XI_RawKeyPress, XI_RawKeyRelease);
    // Only repeated presses are dropped; a release passes whatever its flag says, so it still ends
    // the press.
    if (raw && !(raw->pressed && raw->repeat)) keys_.key(raw->detail, raw->pressed);
}

}  // namespace halvane::input
