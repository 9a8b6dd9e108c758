/*
 * Forwards each shortcut call to another service and keeps a list of the combinations that service
 * accepted. registerShortcut() appends to it, so the index is the order of registering; a
 * successful unregisterAll() or a failed apply() empties it. bound() answers from that list alone,
 * without asking the inner service.
 */
#include "recording_shortcuts.h"

#include <utility>

namespace halvane::testhost {

RecordingShortcuts::RecordingShortcuts(std::unique_ptr<input::ShortcutService> inner)
    : inner_(std::move(inner)) {}

input::Failure RecordingShortcuts::unregisterAll() {
    input::Failure failure = inner_->unregisterAll();
    // A failed release leaves the old shortcuts held, so they stay pressable.
    if (!failure) held_.clear();
    return failure;
}

input::ParsedShortcut RecordingShortcuts::parse(std::string_view text) const {
    return inner_->parse(text);
}

input::Failure RecordingShortcuts::registerShortcut(const input::Combination& combination,
                                                    Callback callback) {
    input::Failure failure = inner_->registerShortcut(combination, std::move(callback));
    if (!failure) held_.push_back(combination);
    return failure;
}

input::Failure RecordingShortcuts::apply() {
    input::Failure failure = inner_->apply();
    // After a failed apply() no position counts as held, so bound() answers nullopt until
    // something is registered again.
    if (failure) held_.clear();
    return failure;
}

std::vector<std::string> RecordingShortcuts::boundTriggers() const {
    return inner_->boundTriggers();
}

int RecordingShortcuts::eventFd() const { return inner_->eventFd(); }

void RecordingShortcuts::dispatch() { inner_->dispatch(); }

std::optional<input::Combination> RecordingShortcuts::bound(std::size_t position) const {
    if (position >= held_.size()) return std::nullopt;
    return held_[position];
}

}  // namespace halvane::testhost
