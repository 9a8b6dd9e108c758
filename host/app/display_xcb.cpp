#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

#include "display.h"

namespace halvane::app {

std::optional<std::string> displayProblem() {
    // Another platform plugin chosen by the user brings its own display.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && !std::string_view(platform).starts_with("xcb")) {
        return std::nullopt;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        return "no display (DISPLAY is not set): run Halvane from a desktop session";
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) {
        return std::string("cannot open the display ") + display;
    }
    return std::nullopt;
}

}  // namespace halvane::app
