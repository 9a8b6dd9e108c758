/*
 * Replaces Xlib's process-wide error handler with one that returns at once, a single time even
 * under concurrent calls.
 */
#include "x11_errors.h"

#include <X11/Xlib.h>

#include <mutex>

namespace halvane::input {
namespace {

int ignoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

void keepXErrorsNonFatal() {
    static std::once_flag installed;
    std::call_once(installed, [] { XSetErrorHandler(ignoreError); });
}

}  // namespace halvane::input
