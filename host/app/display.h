#pragma once

#include <optional>
#include <string>

namespace halvane::app {

// Why the window could not be shown on this machine's display, or nothing when it can be.
// Checked before the application object exists, which would otherwise abort without a word.
std::optional<std::string> displayProblem();

}  // namespace halvane::app
