#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "halvane/input/shortcut_service.h"

namespace halvane::input {

// Emits "talk-key" with [n, pressed]; n is the binding position + 1.
using TalkKeyEmit = std::function<void(int n, bool pressed)>;

// The `bindings` command: clears every talk input, then binds `keys` (none, or two different
// shortcut texts) and, once both are registered, switches the mouse monitor to `mouseOn`.
// Answers the failure text the page shows, or nothing on success.
Failure bindings(ShortcutService& service, std::atomic<bool>& mouse,
                 const std::vector<std::string>& keys, bool mouseOn, const TalkKeyEmit& emit);

}  // namespace halvane::input
