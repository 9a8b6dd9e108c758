#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvane/input/shortcut.h"

namespace halvane::input {

enum class KeyState { Pressed, Released };

// The failure text of an operation; empty when it succeeded.
using Failure = std::optional<std::string>;

// System-wide keyboard shortcuts, heard while another application has the focus. On X11 they are
// only observed, so the focused application keeps its keys; on macOS they are the system's hot
// keys; on a Wayland desktop they are the global-shortcuts portal's. Callbacks run on the thread
// that drives the service (the main thread).
class ShortcutService {
public:
    using Callback = std::function<void(KeyState)>;

    virtual ~ShortcutService() = default;

    // Releases every shortcut registered here and forgets its callback.
    virtual Failure unregisterAll() = 0;
    virtual ParsedShortcut parse(std::string_view text) const = 0;
    // Watches for the combination system-wide; the callback hears each press and exactly one
    // release for it.
    virtual Failure registerShortcut(const Combination& combination, Callback callback) = 0;
    // The registrations since unregisterAll() take effect together: a desktop that lets the user
    // confirm the keys asks once for all of them here. On failure none of them is held.
    virtual Failure apply() { return std::nullopt; }
    // What the system bound for each registration, in order, where it may differ from what was
    // asked (the user chose another trigger); empty where it binds exactly what was asked.
    virtual std::vector<std::string> boundTriggers() const { return {}; }

    // A descriptor for the caller's event loop to watch, calling dispatch() whenever it is
    // readable; -1 when the platform delivers the callbacks through its own run loop.
    virtual int eventFd() const { return -1; }
    virtual void dispatch() {}
};

// The service of this platform: the system hot keys on macOS; on Linux the desktop portal's
// global shortcuts on a Wayland session whose portal offers them, X11 otherwise. On Linux it
// chooses at its first use, which must come once the Qt application exists.
std::unique_ptr<ShortcutService> makeShortcutService();

}  // namespace halvane::input
