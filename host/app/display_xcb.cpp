#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

#include "display.h"

namespace halvane::app {
namespace {

// A display that answers at all answers within milliseconds, even on a loaded machine.
constexpr auto kAnswerTimeout = std::chrono::seconds(5);

// Another platform plugin chosen by the user brings its own display and its own drawing.
bool otherPlatformChosen() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && *platform && !std::string_view(platform).starts_with("xcb");
}

}  // namespace

std::optional<std::string> displayProblem() {
    if (otherPlatformChosen()) {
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

bool displayHasGraphicsProcessor() {
    if (otherPlatformChosen()) {
        return true;
    }
    // A client draws with a graphics processor only through the server's direct rendering:
    // DRI3, or the older DRI2, which NVIDIA's own driver offers too. A server with neither leaves
    // OpenGL to the processor. A display that cannot be asked keeps Qt's own choice.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) != 0) {
        return true;
    }
    // Both questions go out before either answer is read: one round trip to the server.
    constexpr std::array<std::string_view, 2> kDirectRendering{"DRI3", "DRI2"};
    std::array<xcb_query_extension_cookie_t, kDirectRendering.size()> cookies{};
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        cookies[i] = xcb_query_extension(connection.get(), kDirectRendering[i].size(),
                                         kDirectRendering[i].data());
    }
    bool direct = false;
    for (const auto cookie : cookies) {
        const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
            xcb_query_extension_reply(connection.get(), cookie, nullptr), &std::free);
        direct = direct || (reply && reply->present);
    }
    return direct;
}

}  // namespace halvane::app
