#include <unistd.h>

#include "engine_sandbox.h"

namespace halvane::app {

// The engine's Linux sandbox refuses to start as root; a normal user always keeps it.
bool engineSandboxCanStart() { return geteuid() != 0; }

}  // namespace halvane::app
