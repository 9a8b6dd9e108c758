#pragma once

namespace halvane::input {

// Xlib's default error handler ends the process, while an error on one of the talk inputs'
// connections (a pointer device that went away, say) is answered where it happens or is
// harmless. Installs, once per process, a handler that ignores X errors, as the Qt platform
// plugin does for its own connection; a handler installed later may replace it.
void keepXErrorsNonFatal();

}  // namespace halvane::input
