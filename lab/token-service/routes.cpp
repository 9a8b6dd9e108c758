/*
 * Turns one request into one response without touching a socket. route decides whether the caller
 * is the desktop window, and dispatch then checks host, origin, path and method in that order
 * before document, preflight or seat builds an answer. Refusals are ordinary responses made by
 * plain, so they come back through route and get the same CORS and Vary headers as successes. No
 * state is kept between calls; tokens and the page come from the callbacks in Content.
 */
#include "routes.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <nlohmann/json.hpp>
#include <string_view>

namespace halvane::lab {
namespace {

Response plain(int status, std::string text) {
    Response response;
    response.status = status;
    response.body = std::move(text) + "\n";
    return response;
}

Response methodNotAllowed(std::string allow) {
    Response response = plain(405, "Method not allowed");
    response.headers.emplace_back("Allow", std::move(allow));
    return response;
}

// The seat of "/seat/0" to "/seat/7", or -1 for any other "/seat/..." path.
std::optional<int> seatPath(std::string_view path) {
    constexpr std::string_view prefix = "/seat/";
    if (!path.starts_with(prefix)) return std::nullopt;
    const std::string_view id = path.substr(prefix.size());
    // Exactly one digit is taken, so "/seat/8" and "/seat/07" both fall through to -1.
    if (id.size() == 1 && id[0] >= '0' && id[0] <= '7') return id[0] - '0';
    return -1;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for most negative values, hence the unsigned char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Whether a comma-separated header list names x-halvane and nothing else.
bool asksOnlyForHalvaneHeader(std::string_view list) {
    bool found = false;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        const std::size_t first = item.find_first_not_of(" \t");
        item = first == std::string_view::npos
                   ? std::string_view{}
                   : item.substr(first, item.find_last_not_of(" \t") - first + 1);
        // Empty items are skipped, so "X-Halvane, ," passes, while a list of nothing but commas
        // leaves found false and is refused.
        if (item.empty()) continue;
        if (lower(item) != "x-halvane") return false;
        found = true;
    }
    return found;
}

Response preflight(const Request& request, bool desktop) {
    if (!desktop) return plain(403, "Cross-origin requests are for the desktop window only");
    // A missing method header compares unequal to "POST" and a missing list counts as empty, so
    // both are refused.
    if (request.preflightMethod != "POST" ||
        !asksOnlyForHalvaneHeader(request.preflightHeaders.value_or(""))) {
        return plain(403, "Only POST with the X-Halvane header is allowed");
    }
    Response response;
    response.status = 204;
    // Access-Control-Allow-Origin is not set here; route adds it, and without it a browser rejects
    // the preflight.
    response.headers = {{"Access-Control-Allow-Methods", "POST"},
                        {"Access-Control-Allow-Headers", "X-Halvane"},
                        {"Access-Control-Max-Age", "600"}};
    if (request.privateNetwork) {
        response.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
    }
    return response;
}

Response seat(const Request& request, int id, const Content& content) {
    // In a browser, a page of another origin cannot send this header without a preflight, which
    // only the desktop window's origin passes.
    if (request.halvane != "local") return plain(403, "Missing X-Halvane: local");
    if (request.hasBody) return plain(400, "A seat request has no body");
    try {
        const auto tokens = content.seatTokens(id);
        Response response;
        response.contentType = "application/json";
        // Rooms the seat lacks stay in the array as "", so the index keeps naming the room.
        response.body = nlohmann::json(tokens).dump();
        response.headers.emplace_back("Cache-Control", "no-store");
        response.headers.emplace_back("X-Halvane-Key", content.mediaKey);
        return response;
    } catch (const std::exception& e) {
        return plain(500, std::string("Could not sign the seat's tokens: ") + e.what());
    }
}

Response document(const Content& content) {
    const auto text = content.document();
    if (!text) {
        return plain(500,
                     "The interface document is missing: build it with "
                     "npx vite build --config ui/vite.config.ts");
    }
    Response response;
    response.contentType = "text/html; charset=utf-8";
    response.body = *text;
    response.headers.emplace_back("Cache-Control", "no-store");
    // The client holds a seat's passes: no other site may frame it and steer its clicks.
    response.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    return response;
}

Response dispatch(const Request& request, const Content& content, bool desktop) {
    // Another host name means a page that resolved its own name to this address.
    if (request.host != kLabHost) return plain(403, "Unknown host");
    if (request.origin && *request.origin != kLabOrigin && !desktop) {
        return plain(403, "Unknown origin");
    }
    if (request.path == "/") {
        if (request.method != "GET") return methodNotAllowed("GET");
        return document(content);
    }
    const auto id = seatPath(request.path);
    // Path comes before method: an unknown seat is 404 even for a method that would be 405 on a
    // known one.
    if (!id || *id < 0) return plain(404, "Not found");
    if (request.method == "OPTIONS") return preflight(request, desktop);
    if (request.method != "POST") return methodNotAllowed("POST, OPTIONS");
    return seat(request, *id, content);
}

}  // namespace

Response route(const Request& request, const Content& content) {
    const bool desktop = request.origin == kDesktopOrigin;
    Response response = dispatch(request, content, desktop);
    // The desktop window reads every answer, refusals included, so it sees their status.
    if (desktop) {
        response.headers.emplace_back("Access-Control-Allow-Origin", kDesktopOrigin);
        // Without the exposed name, script in the desktop window could not read the media key from
        // the answer.
        response.headers.emplace_back("Access-Control-Expose-Headers", "X-Halvane-Key");
    }
    // Answers differ by origin, so a cache must not give one origin's copy to another.
    response.headers.emplace_back("Vary", "Origin");
    return response;
}

}  // namespace halvane::lab
