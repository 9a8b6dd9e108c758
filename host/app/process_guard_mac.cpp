#include "process_guard.h"

namespace halvane::app {

// macOS hands another process the host's task port, and with it its memory, only with the
// system's own debugging rights (root, or a debugger the user approved): nothing to set here.
void guardProcessMemory() {}

}  // namespace halvane::app
