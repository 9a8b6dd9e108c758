#include <CoreGraphics/CoreGraphics.h>

#include "display.h"

namespace halvane::app {

std::optional<std::string> displayProblem() {
    // A process outside the user's login session on the console (started over ssh, say) gets no
    // window server, and the application object would fail without a word.
    CFDictionaryRef session = CGSessionCopyCurrentDictionary();
    if (session == nullptr) {
        return "no window server (not in a desktop session): run Halvane from a desktop session";
    }
    CFRelease(session);
    return std::nullopt;
}

bool displayHasGraphicsProcessor() {
    return true;
}

}  // namespace halvane::app
