#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string_view>
#include <thread>

#include "display.h"

namespace halvane::app {
namespace {

// A display that answers at all answers within milliseconds, even on a loaded machine.
constexpr auto kAnswerTimeout = std::chrono::seconds(5);

}  // namespace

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
    // xcb_connect has no time-out of its own; the thread that waits for a silent display is
    // left behind, as start-up ends at once.
    std::promise<bool> connected;
    std::future<bool> answer = connected.get_future();
    std::thread([connected = std::move(connected)]() mutable {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const bool ok = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        connected.set_value(ok);
    }).detach();
    if (answer.wait_for(kAnswerTimeout) != std::future_status::ready) {
        return std::string("the display ") + display + " does not answer";
    }
    if (!answer.get()) {
        return std::string("cannot open the display ") + display;
    }
    return std::nullopt;
}

}  // namespace halvane::app
