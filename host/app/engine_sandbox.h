#pragma once

namespace halvane::app {

// Whether the page engine's sandbox can start for this process; when it cannot, the engine runs
// without it rather than not at all.
bool engineSandboxCanStart();

}  // namespace halvane::app
