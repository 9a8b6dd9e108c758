#include "x11_shortcut_service.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <string>

#include "x11_errors.h"

namespace halvane::input {
namespace {

constexpr unsigned kKeyboardModifiers =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// clang-format off
constexpr std::array<KeySym, 26> kLetters{
    XK_a, XK_b, XK_c, XK_d, XK_e, XK_f, XK_g, XK_h, XK_i, XK_j, XK_k, XK_l, XK_m,
    XK_n, XK_o, XK_p, XK_q, XK_r, XK_s, XK_t, XK_u, XK_v, XK_w, XK_x, XK_y, XK_z,
};
constexpr std::array<KeySym, 29> kNamedKeys{
    XK_space, XK_Tab, XK_Return, XK_Escape, XK_BackSpace, XK_Insert, XK_Delete, XK_Home, XK_End,
    XK_Prior, XK_Next, XK_Up, XK_Down, XK_Left, XK_Right, XK_minus, XK_equal, XK_comma, XK_period,
    XK_slash, XK_backslash, XK_semicolon, XK_apostrophe, XK_bracketleft, XK_bracketright,
    XK_grave, XK_Print, XK_Scroll_Lock, XK_Pause,
};
// clang-format on

KeySym keysymOf(Key key) {
    const int k = static_cast<int>(key);
    if (key <= Key::Z) return kLetters[static_cast<std::size_t>(k)];
    if (key <= Key::Digit9) return XK_0 + static_cast<KeySym>(k - static_cast<int>(Key::Digit0));
    if (key <= Key::F24) return XK_F1 + static_cast<KeySym>(k - static_cast<int>(Key::F1));
    return kNamedKeys[static_cast<std::size_t>(k - static_cast<int>(Key::Space))];
}

// Xlib has one error handler for the whole process: while a grab is tried, errors of this
// connection are recorded and those of any other connection go to the previous handler. The
// mouse monitor's connection reports its errors on its own thread, hence the atomics.
std::atomic<Display*> trapDisplay = nullptr;
std::atomic<int> trappedError = 0;
std::atomic<XErrorHandler> previousHandler = nullptr;

int trapError(Display* display, XErrorEvent* error) {
    if (display == trapDisplay.load()) {
        int none = 0;
        trappedError.compare_exchange_strong(none, error->error_code);
        return 0;
    }
    const XErrorHandler previous = previousHandler.load();
    return previous ? previous(display, error) : 0;
}

// The modifier bit that a key with this symbol sets, or 0 when no modifier carries it.
unsigned maskOfKeysym(Display* display, KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == code) {
                mask = 1u << modifier;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

}  // namespace

X11ShortcutService::X11ShortcutService() {
    XInitThreads();
    keepXErrorsNonFatal();
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    root_ = DefaultRootWindow(display_);
    altMask_ = maskOfKeysym(display_, XK_Alt_L);
    if (altMask_ == 0) altMask_ = Mod1Mask;
    superMask_ = maskOfKeysym(display_, XK_Super_L);
    if (superMask_ == 0) superMask_ = Mod4Mask;
    numLockMask_ = maskOfKeysym(display_, XK_Num_Lock);
    // A held key then reports one press, repeated presses and one release, instead of a
    // release and press for every repeat.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
}

X11ShortcutService::~X11ShortcutService() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

unsigned X11ShortcutService::modifierMask(std::uint8_t modifiers) const {
    unsigned mask = 0;
    if (modifiers & kControl) mask |= ControlMask;
    if (modifiers & kShift) mask |= ShiftMask;
    if (modifiers & kAlt) mask |= altMask_;
    if (modifiers & kSuper) mask |= superMask_;
    return mask;
}

// A grab matches exact modifiers, so it is taken once for each state of CapsLock and NumLock.
void X11ShortcutService::grabVariants(unsigned keycode, unsigned modifiers, bool grab) const {
    const std::array<unsigned, 4> locks{0u, LockMask, numLockMask_, LockMask | numLockMask_};
    for (std::size_t i = 0; i < locks.size(); ++i) {
        if (numLockMask_ == 0 && i >= 2) break;
        const unsigned mods = modifiers | locks[i];
        if (grab) {
            XGrabKey(display_, static_cast<int>(keycode), mods, root_, False, GrabModeAsync,
                     GrabModeAsync);
        } else {
            XUngrabKey(display_, static_cast<int>(keycode), mods, root_);
        }
    }
}

Failure X11ShortcutService::unregisterAll() {
    if (display_ == nullptr) return std::nullopt;
    for (const Grab& g : grabs_) grabVariants(g.keycode, g.modifiers, false);
    grabs_.clear();
    // Once this returns the server has let go, so another application can take the keys at once.
    XSync(display_, False);
    // Key events still queued belong to the released grabs; none may reach a new registration.
    handleQueued();
    return std::nullopt;
}

ParsedShortcut X11ShortcutService::parse(std::string_view text) const {
    return parseShortcut(text);
}

Failure X11ShortcutService::registerShortcut(const Combination& combination, Callback callback) {
    if (display_ == nullptr) return "global shortcuts need an X11 session";
    const bool held = std::any_of(grabs_.begin(), grabs_.end(),
                                  [&](const Grab& g) { return g.combination == combination; });
    if (held) return "the same shortcut is registered already";
    const KeyCode keycode = XKeysymToKeycode(display_, keysymOf(combination.key));
    if (keycode == 0) {
        return "this keyboard has no " + std::string(keyName(combination.key)) + " key";
    }
    const unsigned modifiers = modifierMask(combination.modifiers);

    XSync(display_, False);
    trapDisplay = display_;
    trappedError = 0;
    previousHandler = XSetErrorHandler(trapError);
    grabVariants(keycode, modifiers, true);
    XSync(display_, False);
    XSetErrorHandler(previousHandler.load());
    const int error = trappedError.load();
    trapDisplay = nullptr;

    if (error != 0) {
        grabVariants(keycode, modifiers, false);
        XSync(display_, False);
        handleQueued();
        if (error == BadAccess) return "another application holds this shortcut";
        return "the X server refused it (error " + std::to_string(error) + ")";
    }
    grabs_.push_back(Grab{combination, keycode, modifiers, std::move(callback)});
    // XSync may have read key events into the queue; they would wait there for the next byte on
    // the descriptor otherwise.
    handleQueued();
    return std::nullopt;
}

int X11ShortcutService::eventFd() const {
    return display_ == nullptr ? -1 : ConnectionNumber(display_);
}

void X11ShortcutService::dispatch() {
    if (display_ == nullptr) return;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
    }
}

void X11ShortcutService::handleQueued() {
    while (XQLength(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
    }
}

void X11ShortcutService::handle(const XEvent& event) {
    if (event.type == KeyPress) {
        const unsigned mods = event.xkey.state & kKeyboardModifiers & ~(LockMask | numLockMask_);
        for (Grab& g : grabs_) {
            if (g.keycode != event.xkey.keycode || g.modifiers != mods) continue;
            // Auto-repeat presses of a held key are not news.
            if (!g.down) {
                g.down = true;
                g.callback(KeyState::Pressed);
            }
            return;
        }
    } else if (event.type == KeyRelease) {
        // The modifiers may be up before the key, so the key code alone decides.
        for (Grab& g : grabs_) {
            if (g.keycode != event.xkey.keycode || !g.down) continue;
            g.down = false;
            g.callback(KeyState::Released);
        }
    }
}

std::unique_ptr<ShortcutService> makeShortcutService() {
    return std::make_unique<X11ShortcutService>();
}

}  // namespace halvane::input
