#include "halvane/input/bindings.h"

namespace halvane::input {

Failure bindings(ShortcutService& service, std::atomic<bool>& mouse,
                 const std::vector<std::string>& keys, bool mouseOn, const TalkKeyEmit& emit) {
    if (auto failure = service.unregisterAll()) return failure;
    mouse.store(false, std::memory_order_release);
    if (keys.empty()) return std::nullopt;
    if (keys.size() != 2 || keys[0] == keys[1]) return "Choose two different shortcuts.";

    for (int position = 0; position < 2; ++position) {
        const std::string& text = keys[static_cast<std::size_t>(position)];
        const ParsedShortcut parsed = service.parse(text);
        // A second text that does not parse leaves the first one bound; the page answers every
        // failure with a clearing call.
        if (!parsed.combination) return parsed.error;
        auto onKey = [emit, n = position + 1](KeyState state) {
            try {
                emit(n, state == KeyState::Pressed);
            } catch (...) {
                // A lost event is not worth stopping the shortcut for.
            }
        };
        if (auto refusal = service.registerShortcut(*parsed.combination, onKey)) {
            (void)service.unregisterAll();
            return "Cannot register " + text + ": " + *refusal;
        }
    }
    // Where the desktop asks the user about both at once, its answer is about both; the service
    // holds neither after a failure.
    if (auto refusal = service.apply()) {
        return "Cannot register " + keys[0] + " and " + keys[1] + ": " + *refusal;
    }
    mouse.store(mouseOn, std::memory_order_release);
    return std::nullopt;
}

}  // namespace halvane::input
