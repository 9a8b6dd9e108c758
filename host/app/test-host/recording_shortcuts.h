#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "halvane/input/shortcut_service.h"

namespace halvane::testhost {

// The platform's shortcut service, remembering the combination held at each binding position so
// that the test host presses exactly what `bindings` bound last.
class RecordingShortcuts final : public input::ShortcutService {
public:
    explicit RecordingShortcuts(std::unique_ptr<input::ShortcutService> inner);

    input::Failure unregisterAll() override;
    input::ParsedShortcut parse(std::string_view text) const override;
    input::Failure registerShortcut(const input::Combination& combination,
                                    Callback callback) override;
    input::Failure apply() override;
    std::vector<std::string> boundTriggers() const override;
    int eventFd() const override;
    void dispatch() override;

    // The combination registered at `position` (0 first), if it is held now.
    std::optional<input::Combination> bound(std::size_t position) const;

private:
    std::unique_ptr<input::ShortcutService> inner_;
    std::vector<input::Combination> held_;
};

}  // namespace halvane::testhost
