#include "engine_sandbox.h"

namespace halvane::app {

// The macOS sandbox starts under any user.
bool engineSandboxCanStart() { return true; }

}  // namespace halvane::app
