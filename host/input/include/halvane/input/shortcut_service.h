#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "halvane/input/shortcut.h"

namespace halvane::input {

enum class KeyState { Pressed, Released };

// The failure text of an operation; empty when it succeeded.
using Failure = std::optional<std::string>;

// System-wide keyboard shortcuts, heard while another application has the focus. On X11 they are
// only observed, so the focused application keeps its keys; on macOS they are the system's hot
// keys. Callbacks run on the thread that drives the service (the main thread).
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

    // A descriptor for the caller's event loop to watch, calling dispatch() whenever it is
    // readable; -1 when the platform delivers the callbacks through its own run loop.
    virtual int eventFd() const { return -1; }
    virtual void dispatch() {}
};

// The service of this platform: X11 on Linux, the system hot keys on macOS.
std::unique_ptr<ShortcutService> makeShortcutService();

}  // namespace halvane::input
