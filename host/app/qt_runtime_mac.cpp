#include "qt_runtime.h"

namespace halvane::app {

// The application bundle carries its one Qt runtime.
void chooseQtRuntime(char**) {}

}  // namespace halvane::app
