#include <sys/prctl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "process_guard.h"
#include "startup_failure.h"

namespace halvane::app {

// A process that is not dumpable writes no core file, and only a privileged process may attach
// to it or read its memory through /proc. Child processes that execute a program of their own,
// as the engine's do, are dumpable again.
void guardProcessMemory() {
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        failStartup(std::string("cannot keep the process memory private: ") + std::strerror(errno));
    }
}

}  // namespace halvane::app
