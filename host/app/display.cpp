/*
 * Runs the display check under a once-flag, so a concurrent caller waits for its end.
 */
#include "display.h"

#include <mutex>

#include "startup_failure.h"

namespace halvane::app {

void requireDisplay() {
    static std::once_flag checked;
    std::call_once(checked, [] {
        if (const auto problem = displayProblem()) failStartup(*problem);
    });
}

}  // namespace halvane::app
